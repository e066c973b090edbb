#include "engine/CopyRawData.h"

#include "platform/DirectIo.h"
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

    // Data moves straight to and from the medium where every transfer fits
    // its sectors: no second copy through the page cache, and a write to a
    // device that returns is on the card. The source is read so from a
    // device or an image file; the last write of an image that does not end
    // on a sector goes through the cache (and the final flush).
    const auto fits = [](int64_t unit, int64_t bytes) { return unit > 0 && bytes % unit == 0; };
    const int64_t readUnit = static_cast<int64_t>(platform::DirectIoAlignment(src));
    const int64_t writeUnit = static_cast<int64_t>(platform::DirectIoAlignment(dst));
    if ((src.Kind() == platform::TFileKind::fkBlockDevice || src.Kind() == platform::TFileKind::fkRegular) &&
        fits(readUnit, StartOffset) && fits(readUnit, static_cast<int64_t>(blockBytes)))
        src.SetDirect(true);
    bool directWrite = dst.Kind() == platform::TFileKind::fkBlockDevice &&
                       fits(writeUnit, static_cast<int64_t>(blockBytes)) && dst.SetDirect(true);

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
        if (directWrite && !fits(writeUnit, static_cast<int64_t>(count)))
            directWrite = !dst.SetDirect(false);
        const platform::TIoResult written = dst.Write(buffer, count);
        if (!written.Ok() || written.Bytes != count)
            RaiseIoError(kMsgUnableToWrite, dst, written.Ok() ? ENOSPC : written.Error);
    };
    // A pipe is read only as far as the copy goes: the user may be feeding it.
    RunBlockLoop(blockBytes, MaxBytes, read, write, progress, src.Kind() != platform::TFileKind::fkOther);
    FinishDestination(dst);
    return true;
}

void FinishDestination(platform::TFile& destination)
{
    // A card may be pulled, or the machine lose power, once success is
    // reported: what was written must be on the medium by then.
    const auto kind = destination.Kind();
    if ((kind == platform::TFileKind::fkBlockDevice || kind == platform::TFileKind::fkRegular ||
         kind == platform::TFileKind::fkVirtualVolume) &&
        !destination.Flush())
        RaiseIoError(kMsgUnableToWrite, destination, errno);
    const std::string path = destination.Path();
    try {
        destination.Close();
    } catch (const platform::EOSError& error) {
        throw EKivError::System(kMsgUnableToWrite, path, error.ErrorCode());
    }
}
