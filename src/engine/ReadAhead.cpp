/*
 * Runs a helper thread that fills a ring of slots from the source while the caller drains them
 * block by block. FFilled and FConsumed count slots under FLock. The helper waits while every slot
 * is full and the caller waits while none is, with FChanged waking either side. Each slot records
 * the source's steps and, at the end, an end flag and any exception, which Next replays in order.
 */
#include "engine/ReadAhead.h"

#include <algorithm>
#include <cstring>

TReadAhead::TReadAhead(ITransferSource& source, size_t blockBytes, size_t slotBytes, size_t slotCount)
    : FSource(source), FBlockBytes(blockBytes)
{
    FSlots.reserve(slotCount);
    for (size_t i = 0; i < slotCount; ++i)
        FSlots.emplace_back(slotBytes);
    // The thread starts only once FSlots is complete, since ReadLoop indexes it at once.
    FThread = std::thread([this] { ReadLoop(); });
}

TReadAhead::~TReadAhead()
{
    {
        std::lock_guard<std::mutex> lock(FLock);
        // Set under the lock so a waiting ReadLoop sees it. A fill in progress finishes before
        // join returns.
        FStop = true;
    }
    FChanged.notify_all();
    FThread.join();
}

// Allocates the buffer on first use, then reads whole blocks while one more fits. A failed
// allocation or a throwing Read ends the data with that exception.
void TReadAhead::FillSlot(TSlot& slot)
{
    slot.Blocks.clear();
    slot.End = false;
    slot.Error = nullptr;
    if (!slot.Buffer) {
        try {
            slot.Buffer.emplace(slot.Bytes);
        } catch (...) {
            slot.Error = std::current_exception();
            slot.End = true;
            return;
        }
    }
    size_t used = 0;
    while (used + FBlockBytes <= slot.Buffer->Size()) {
        char* at = slot.Buffer->Data() + used;
        TStep got;
        try {
            got = FSource.Read(at, FBlockBytes);
        } catch (...) {
            slot.Error = std::current_exception();
            slot.End = true;
            return;
        }
        // A block the source keeps elsewhere must outlive its next read.
        if (got.Data && got.Data != at && got.Bytes > 0)
            std::memcpy(at, got.Data, got.Bytes);
        // Next points at the copy in Buffer instead.
        got.Data = nullptr;
        slot.Blocks.push_back(got);
        // A zero-byte read or any stop is the last step recorded; nothing is read after it.
        if (got.Bytes == 0 || got.Stop != TStepStop::ssNone) {
            slot.End = true;
            return;
        }
        used += got.Bytes;
        // A short block (a pipe's) would leave the next one unaligned; it ends the slot.
        if (got.Bytes < FBlockBytes)
            return;
    }
}

void TReadAhead::ReadLoop()
{
    for (;;) {
        TSlot* slot;
        {
            std::unique_lock<std::mutex> lock(FLock);
            // FFilled - FConsumed is the number of full slots not yet handed out.
            FChanged.wait(lock, [this] { return FStop || FFilled - FConsumed < FSlots.size(); });
            if (FStop)
                return;
            slot = &FSlots[FFilled % FSlots.size()];
        }
        FillSlot(*slot);
        bool end;
        {
            std::lock_guard<std::mutex> lock(FLock);
            ++FFilled;
            end = slot->End;
        }
        FChanged.notify_all();
        if (end)
            return;
    }
}

TStep TReadAhead::Next(const char*& data)
{
    for (;;) {
        TSlot* slot;
        {
            std::unique_lock<std::mutex> lock(FLock);
            // A newly taken slot restarts the block index and the byte offset within its buffer.
            if (!FHolding) {
                FChanged.wait(lock, [this] { return FFilled > FConsumed; });
                FHolding = true;
                FBlock = 0;
                FOffset = 0;
            }
            slot = &FSlots[FConsumed % FSlots.size()];
        }
        if (FBlock < slot->Blocks.size()) {
            const TStep got = slot->Blocks[FBlock++];
            // Blocks lie back to back in Buffer, so the sum of earlier sizes is this block's
            // start.
            data = slot->Buffer->Data() + FOffset;
            FOffset += got.Bytes;
            if (got.Bytes == 0 || got.Stop != TStepStop::ssNone) {
                // Kept with 0 bytes so every later call gives the same stop.
                FLast = got;
                FLast.Bytes = 0;
            }
            return got;
        }
        // An end slot is never released, so later calls return here and raise its exception or
        // repeat FLast.
        if (slot->End) {
            if (slot->Error)
                std::rethrow_exception(slot->Error);
            return FLast;
        }
        {
            std::lock_guard<std::mutex> lock(FLock);
            // Releasing the slot lets the helper refill it.
            ++FConsumed;
            FHolding = false;
        }
        FChanged.notify_all();
    }
}

TReadAheadShape ReadAheadShape(size_t blockBytes, size_t aheadBytes)
{
    constexpr size_t kSlotBytes = 1u << 20;
    // Example: 4096-byte blocks give 1 MiB slots and min(8, 32 + 1) = 8 slots. 3000-byte blocks
    // give 349 * 3000 = 1,047,000-byte slots. A 64 MiB block gives a count of 1: no read-ahead.
    const size_t slotBytes = blockBytes >= kSlotBytes ? blockBytes : kSlotBytes / blockBytes * blockBytes;
    return {slotBytes, std::min<size_t>(8, aheadBytes / slotBytes + 1)};
}
