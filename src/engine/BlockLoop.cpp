/*
 * Copies blocks from read to write until a read returns no bytes or marks itself last, or until
 * maxBytes (negative means no limit) have been written. Blocks come either from a TReadAhead ring
 * or from one aligned buffer refilled each turn. After each write, progress gets the running
 * total, and a cancel raised there throws once that block is already written.
 */
#include "engine/BlockLoop.h"

#include "engine/CopyRawData.h"
#include "engine/ReadAhead.h"
#include "platform/AlignedBuffer.h"
#include "storage/KivError.h"

#include <optional>

int64_t RunBlockLoop(size_t blockBytes, int64_t maxBytes, const TReadStep& read, const TWriteStep& write,
                     const TCopyProgressCallback& progress, bool readAhead)
{
    bool cancel = false;
    int64_t bytesCopied = 0;
    if (progress)
        progress(0, cancel);

    // Either a ring that a helper thread fills ahead, or one block read here.
    const TReadAheadShape shape = ReadAheadShape(blockBytes);
    std::optional<TReadAhead> ahead;
    std::optional<platform::TAlignedBuffer> buffer;
    if (readAhead && shape.SlotCount > 1)
        ahead.emplace(read, blockBytes, shape.SlotBytes, shape.SlotCount);
    else
        buffer.emplace(blockBytes);

    bool done = false;
    while (!done) {
        const char* data = nullptr;
        TBlockRead got;
        if (ahead) {
            got = ahead->Next(data);
        } else {
            got = read(buffer->Data(), blockBytes);
            data = buffer->Data();
        }
        done = got.Last;
        int64_t n = static_cast<int64_t>(got.Bytes);
        // An empty read ends the loop before any write, even when it is not marked last.
        if (n == 0)
            break;
        // The last block is cut to the limit: maxBytes 10, copied 8 and n 4 writes 2.
        if (maxBytes >= 0 && bytesCopied + n > maxBytes)
            n = maxBytes - bytesCopied;
        write(data, static_cast<size_t>(n));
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
