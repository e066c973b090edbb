#pragma once
// One stream of blocks onto several drives at once. The loop hands its
// blocks to this target on the calling thread; they are copied into a
// shared ring of slots, and each drive has a writer thread of its own that
// writes every slot in order. A slot is used again only once every drive
// still writing has written it, so memory stays at the ring's size however
// far the drives drift apart: a slow drive slows the ring, and the fast ones
// never run more than the ring ahead of it.
//
// A drive whose write fails, falls short or whose flush fails is dropped
// with its own fault, and stops holding the ring back; the others go on.
// The target refuses a block (a fault) only when no drive is left.
#include "engine/Endpoints.h"
#include "platform/AlignedBuffer.h"

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

class TFanOutTarget : public ITransferTarget {
public:
    // Asked about every 50 ms while the calling thread waits for the drives
    // (the ring is full, or Drain waits for the last writes), so a front end
    // stays alive and its Cancel can act; true stops every writer (Stop).
    // A poll that stopped must also stop the run at its next checkpoint:
    // the block under way counts as taken.
    using TWaitPoll = std::function<bool()>;

    // cards must outlive this target; each is written only by its own
    // thread, slotBytes at a time but for the last slot.
    TFanOutTarget(std::vector<ITransferTarget*> cards, size_t slotBytes, size_t slotCount, TWaitPoll poll = {});
    // Stops every writer and waits for it.
    ~TFanOutTarget() override;
    TFanOutTarget(const TFanOutTarget&) = delete;
    TFanOutTarget& operator=(const TFanOutTarget&) = delete;

    TStep Write(const char* data, size_t count) override;
    // Hands on the last, partly filled slot and waits until every drive
    // still writing has written all and flushed it (its Flush), in
    // parallel. After Stop it waits only for the writes under way. Faults
    // only when no drive is left.
    TStep Drain() override;

    // Every writer stops before its next slot (the user's cancel).
    void Stop();
    // Was it stopped, by Stop or by the poll? A stop while Drain waited
    // leaves the drives short although the transfer reached its end.
    bool Stopped() const;

    size_t Cards() const { return FCards.size(); }
    // The bytes the drive took so far.
    int64_t Written(size_t card) const;
    // Was the drive dropped, and its fault (a stop with the error and byte).
    bool Failed(size_t card) const;
    TStep Fault(size_t card) const;
    // How many drives are neither dropped nor done.
    size_t Writing() const;
    // The bytes the slowest drive that was not dropped has written.
    int64_t SlowestWritten() const;
    // The most slots the ring ever held that some drive still had to write:
    // never more than its slot count.
    size_t MostPending() const;

private:
    struct TCard {
        ITransferTarget* Target = nullptr;
        int64_t Done = 0; // slots written
        std::atomic<int64_t> Bytes{0};
        // Only ever go from false to true; read without the lock by Writing().
        std::atomic<bool> Failed{false};
        std::atomic<bool> Finished{false};
        TStep Fault;
    };

    void WriteCard(size_t card);
    void Publish();
    // The slots the slowest drive still writing has not written; under FLock.
    int64_t Pending() const;
    // Waits under lock until ready holds, polling meanwhile.
    template <typename TReady>
    void WaitFor(std::unique_lock<std::mutex>& lock, TReady ready);

    size_t FSlotBytes;
    std::vector<platform::TAlignedBuffer> FSlots;
    std::vector<size_t> FSlotFill;
    std::vector<std::unique_ptr<TCard>> FCards;
    std::vector<std::thread> FThreads;
    TWaitPoll FPoll;

    mutable std::mutex FLock;
    std::condition_variable FWriterWake; // a slot published, the end, or a stop
    std::condition_variable FProducerWake; // a slot written, a drive dropped or done
    int64_t FPublished = 0; // slots handed to the writers
    size_t FFill = 0;       // bytes in the slot being filled
    bool FEnded = false;
    bool FStopped = false;
    size_t FMostPending = 0;
    int FLastError = 0;
};
