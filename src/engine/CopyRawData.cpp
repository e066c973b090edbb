#include "engine/CopyRawData.h"

#include "platform/File.h"
#include "platform/OSError.h"
#include "storage/KivError.h"

#include <cstdio>

const char* const kMsgCantOpenSource = "Can't open source";
const char* const kMsgCantOpenDestination = "Can't open destination";
const char* const kMsgUnableToWrite = "Unable to write data to output";
const char* const kMsgUnableToRead = "Unable to read data from input";
const char* const kMsgUserCancelled = "User cancelled operation.";
const char* const kMsgBufferSize = "The buffer size must be between 1 byte and 1 GiB.";

using platform::TAccess;
using platform::TDisposition;
using platform::TFile;

size_t CheckedBlockBytes(int64_t BlockSize)
{
    if (BlockSize < 1 || BlockSize > kMaxBlockBytes)
        throw EKivError(kMsgBufferSize);
    return static_cast<size_t>(BlockSize);
}

TFile OpenOrRaise(const Location& location, TAccess access, unsigned share, TDisposition disposition,
                  const char* message, unsigned flags)
{
    try {
        return TFile::Open(location, access, share, disposition, flags);
    } catch (const platform::EOSError& error) {
        // An open that blocked (a FIFO nobody writes to) ended by the user's Ctrl+C.
        if (error.ErrorCode() == EINTR)
            throw EKivError(kMsgUserCancelled);
        throw EKivError::System(message, location, error.ErrorCode());
    } catch (const std::exception& error) {
        throw EKivError(message, location + ": " + error.what());
    }
}

void RaiseIoError(const char* message, const TFile& file, int errorCode)
{
    // A signal that asked us to stop ends a blocked transfer: that is a cancel.
    if (errorCode == EINTR)
        throw EKivError(kMsgUserCancelled);
    if (file.DeviceGone(errorCode))
        throw EKivError::DriveRemoved(message, file.Path(), errorCode);
    throw EKivError::System(message, file.Path(), errorCode);
}

bool CopyRawData(const Location& source, const Location& destination, int64_t StartOffset, int64_t MaxBytes,
                 int64_t BlockSize, const TCopyProgressCallback& progress)
{
    const size_t blockBytes = CheckedBlockBytes(BlockSize);
    // Declared in opening order, so the destination is released before the
    // source on every path.
    TFile src = OpenOrRaise(source, TAccess::acRead, platform::shRead | platform::shWrite,
                            TDisposition::dpOpenExisting, kMsgCantOpenSource);
    TFile dst = OpenOrRaise(destination, TAccess::acWrite, platform::shRead, TDisposition::dpOpenAlways,
                            kMsgCantOpenDestination);
    const int64_t position = src.Seek(StartOffset, SEEK_SET);
    if (position < 0 || position != StartOffset)
        throw EKivError(kMsgCantOpenDestination,
                        source + ": cannot start reading at byte " + std::to_string(StartOffset));

    // A failed read is an error, never the end of the data: on Linux the end
    // of a file or volume reads as 0 bytes. Bytes it delivered before failing
    // are still written, then the copy fails.
    int readError = 0;
    const auto read = [&](char* buffer, size_t count) {
        if (readError != 0)
            RaiseIoError(kMsgUnableToRead, src, readError);
        const platform::TIoResult got = src.Read(buffer, count);
        if (!got.Ok() && got.Bytes == 0)
            RaiseIoError(kMsgUnableToRead, src, got.Error);
        readError = got.Error;
        return TBlockRead{got.Bytes, false};
    };
    const auto write = [&](const char* buffer, size_t count) {
        const platform::TIoResult written = dst.Write(buffer, count);
        if (!written.Ok() || written.Bytes != count)
            RaiseIoError(kMsgUnableToWrite, dst, written.Ok() ? ENOSPC : written.Error);
    };
    RunBlockLoop(blockBytes, MaxBytes, read, write, progress);
    FinishDestination(dst);
    return true;
}

void FinishDestination(platform::TFile& destination)
{
    if (destination.Kind() == platform::TFileKind::fkBlockDevice && !destination.Flush())
        RaiseIoError(kMsgUnableToWrite, destination, errno);
    const std::string path = destination.Path();
    try {
        destination.Close();
    } catch (const platform::EOSError& error) {
        throw EKivError::System(kMsgUnableToWrite, path, error.ErrorCode());
    }
}
