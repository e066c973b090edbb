#include "engine/CopyRawData.h"

#include "platform/AlignedBuffer.h"
#include "platform/File.h"
#include "platform/OSError.h"
#include "storage/KivError.h"

#include <cstdio>
#include <memory>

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
    bool Cancel = false;

    // Declared in opening order, so they are released buffer first, then the
    // destination, then the source, on every path.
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

    int64_t BytesCopied = 0;
    if (progress)
        progress(0, Cancel);

    const size_t blockBytes = static_cast<uint32_t>(BlockSize);
    auto buffer = std::make_unique<platform::TAlignedBuffer>(blockBytes);

    bool done = false;
    while (!done) {
        const platform::TIoResult read = src.Read(buffer->Data(), blockBytes);
        // A failed read ends the copy like the end of the data: on a volume
        // that is how the last sector announces itself. Bytes it did deliver
        // are still written.
        done = !(read.Ok() && read.Bytes > 0);
        int64_t n = static_cast<int64_t>(read.Bytes);
        if (n == 0)
            continue;
        if (MaxBytes >= 0 && BytesCopied + n > MaxBytes)
            n = MaxBytes - BytesCopied;
        const platform::TIoResult written = dst.Write(buffer->Data(), static_cast<size_t>(n));
        if (!written.Ok() || static_cast<int64_t>(written.Bytes) != n)
            throw EKivError(kMsgUnableToWrite);
        BytesCopied += static_cast<int64_t>(written.Bytes);
        if (progress)
            progress(BytesCopied, Cancel);
        if (MaxBytes >= 0 && BytesCopied >= MaxBytes)
            done = true;
        if (Cancel)
            throw EKivError(kMsgUserCancelled);
    }

    buffer.reset();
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
