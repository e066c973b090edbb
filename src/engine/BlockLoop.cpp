#include "engine/BlockLoop.h"

#include "engine/CopyRawData.h"
#include "platform/AlignedBuffer.h"
#include "storage/KivError.h"

int64_t RunBlockLoop(size_t blockBytes, int64_t maxBytes, const TReadStep& read, const TWriteStep& write,
                     const TCopyProgressCallback& progress)
{
    bool cancel = false;
    int64_t bytesCopied = 0;
    if (progress)
        progress(0, cancel);

    platform::TAlignedBuffer buffer(blockBytes);
    bool done = false;
    while (!done) {
        const TBlockRead got = read(buffer.Data(), blockBytes);
        done = got.Last;
        int64_t n = static_cast<int64_t>(got.Bytes);
        if (n == 0)
            break;
        if (maxBytes >= 0 && bytesCopied + n > maxBytes)
            n = maxBytes - bytesCopied;
        write(buffer.Data(), static_cast<size_t>(n));
        bytesCopied += n;
        if (progress)
            progress(bytesCopied, cancel);
        if (maxBytes >= 0 && bytesCopied >= maxBytes)
            done = true;
        if (cancel)
            throw EKivError(kMsgUserCancelled);
    }
    return bytesCopied;
}
