#pragma once
// Reads a source ahead of the block loop on a thread of its own, so the disk
// that is read (or the inflating) and the disk that is written work at the
// same time. Blocks come out one by one, in order, on the calling thread,
// which writes them, reports progress and reads the cancel request exactly
// as without read-ahead. Small blocks travel in batches (a slot holds many),
// so handing them between threads costs little. A read that fails raises its
// error on the calling thread once every block before it has been handed
// out, so what was read before the fault is still written.
#include "engine/BlockLoop.h"
#include "platform/AlignedBuffer.h"

#include <condition_variable>
#include <exception>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

class TReadAhead {
public:
    // read runs on the helper thread only, blockBytes at a time, into
    // slotCount slots of slotBytes each (a multiple of blockBytes).
    TReadAhead(const TReadStep& read, size_t blockBytes, size_t slotBytes, size_t slotCount);
    // Stops reading and waits for the helper thread.
    ~TReadAhead();
    TReadAhead(const TReadAhead&) = delete;
    TReadAhead& operator=(const TReadAhead&) = delete;

    // The next block (Bytes 0 at the end), waiting for it; its bytes stay
    // valid until the next call. Raises what the read of this block raised.
    TBlockRead Next(const char*& data);

private:
    struct TSlot {
        explicit TSlot(size_t bytes) : Bytes(bytes) {}
        size_t Bytes;
        // Taken when the slot is first filled: a short source uses one slot.
        std::optional<platform::TAlignedBuffer> Buffer;
        std::vector<TBlockRead> Blocks; // in order, from the start of Buffer
        bool End = false;               // no block follows this slot's
        std::exception_ptr Error;       // raised after this slot's blocks
    };

    void ReadLoop();
    void FillSlot(TSlot& slot);

    TReadStep FRead;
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
    std::thread FThread;
};

// The most memory read-ahead may take beyond the copy's own block.
constexpr size_t kReadAheadBytes = 32u << 20;

struct TReadAheadShape {
    size_t SlotBytes = 0;
    size_t SlotCount = 0; // below 2: no read-ahead
};

// The slots for a block size: whole blocks, at least 1 MiB a slot, within
// kReadAheadBytes beyond one block; none when a block alone is that large.
TReadAheadShape ReadAheadShape(size_t blockBytes);
