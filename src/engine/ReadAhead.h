#pragma once
// Reads a source ahead of the transfer loop on a thread of its own, so the
// disk that is read (or the inflating) and the disk that is written work at
// the same time. Blocks come out one by one, in order, on the calling thread,
// which writes them, reports progress and reads the cancel request exactly
// as without read-ahead. Small blocks travel in batches (a slot holds many),
// so handing them between threads costs little. A fault or an error the
// source raises comes out after every block before it, so what was read
// before it is still written; nothing is read past it.
#include "engine/Endpoints.h"
#include "platform/AlignedBuffer.h"

#include <condition_variable>
#include <exception>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

class TReadAhead {
public:
    // source is read on the helper thread only, blockBytes at a time, into
    // slotCount slots of slotBytes each (a multiple of blockBytes).
    TReadAhead(ITransferSource& source, size_t blockBytes, size_t slotBytes, size_t slotCount);
    // Stops reading and waits for the helper thread.
    ~TReadAhead();
    TReadAhead(const TReadAhead&) = delete;
    TReadAhead& operator=(const TReadAhead&) = delete;

    // The next block as the source's Read gave it, waiting for it; data
    // points at its bytes, valid until the next call. After the last block
    // (ssEnd, a fault, or 0 bytes) it gives 0 bytes with that stop again.
    // Raises what the source raised for this block.
    TStep Next(const char*& data);

private:
    struct TSlot {
        explicit TSlot(size_t bytes) : Bytes(bytes) {}
        size_t Bytes;
        // Taken when the slot is first filled: a short source uses one slot.
        std::optional<platform::TAlignedBuffer> Buffer;
        std::vector<TStep> Blocks; // in order, from the start of Buffer
        bool End = false;          // no block follows this slot's
        std::exception_ptr Error;  // raised after this slot's blocks
    };

    void ReadLoop();
    void FillSlot(TSlot& slot);

    ITransferSource& FSource;
    size_t FBlockBytes;
    std::vector<TSlot> FSlots;
    std::mutex FLock;
    std::condition_variable FChanged;
    size_t FFilled = 0;   // slots filled so far
    size_t FConsumed = 0; // slots handed out completely
    bool FStop = false;
    // The calling thread's place in the slot it reads.
    size_t FBlock = 0;
    size_t FOffset = 0;
    bool FHolding = false;
    TStep FLast; // the stop that ended the data, given again
    std::thread FThread;
};

// The most memory read-ahead may take beyond the copy's own block.
constexpr size_t kReadAheadBytes = 32u << 20;

struct TReadAheadShape {
    size_t SlotBytes = 0;
    size_t SlotCount = 0; // below 2: no read-ahead
};

// The slots for a block size: whole blocks, at least 1 MiB a slot, within
// aheadBytes beyond one block (at most eight slots); none when a block alone
// is that large.
TReadAheadShape ReadAheadShape(size_t blockBytes, size_t aheadBytes = kReadAheadBytes);
