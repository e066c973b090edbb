#include "engine/CopyRawData.h"

#include "platform/File.h"
#include "platform/OSError.h"
#include "storage/KivError.h"

#include <cstdio>

const char* const kMsgCantOpenSource = "Can't open source";
const char* const kMsgCantOpenDestination = "Can't open destination";
const char* const kMsgUnableToWrite = "Unable to write data to output";
const char* const kMsgUserCancelled = "User cancelled operation.";

using platform::TAccess;
using platform::TDisposition;
using platform::TFile;

bool CopyRawData(const Location& source, const Location& destination, int64_t StartOffset, int64_t MaxBytes,
                 int64_t BlockSize, const TCopyProgressCallback& progress)
{
    // Declared in opening order, so the destination is released before the
    // source on every path.
    TFile src;
    try {
        src = TFile::Open(source, TAccess::acRead, platform::shRead | platform::shWrite,
                          TDisposition::dpOpenExisting);
    } catch (const std::exception&) {
        throw EKivError(kMsgCantOpenSource);
    }
    TFile dst;
    try {
        dst = TFile::Open(destination, TAccess::acWrite, platform::shRead, TDisposition::dpOpenAlways);
    } catch (const std::exception&) {
        throw EKivError(kMsgCantOpenDestination);
    }
    const int64_t position = src.Seek(StartOffset, SEEK_SET);
    if (position < 0 || position != StartOffset)
        throw EKivError(kMsgCantOpenDestination);

    // A failed read ends the copy like the end of the data: on a volume
    // that is how the last sector announces itself. Bytes it did deliver
    // are still written.
    const auto read = [&](char* buffer, size_t count) {
        const platform::TIoResult got = src.Read(buffer, count);
        return TBlockRead{got.Bytes, !got.Ok()};
    };
    const auto write = [&](const char* buffer, size_t count) {
        const platform::TIoResult written = dst.Write(buffer, count);
        if (!written.Ok() || written.Bytes != count)
            throw EKivError(kMsgUnableToWrite);
    };
    RunBlockLoop(static_cast<uint32_t>(BlockSize), MaxBytes, read, write, progress);
    FinishDestination(dst);
    return true;
}

void FinishDestination(platform::TFile& destination)
{
    try {
        if (destination.Kind() == platform::TFileKind::fkBlockDevice && !destination.Flush())
            throw EKivError(kMsgUnableToWrite);
        destination.Close();
    } catch (const platform::EOSError&) {
        throw EKivError(kMsgUnableToWrite);
    }
}
