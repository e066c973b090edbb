/*
 * Copies the caller's blocks into a ring of aligned slots that one writer thread per card writes
 * out. Write fills the slot at FPublished modulo the ring size, and Publish records its fill and
 * wakes the writers. Each writer writes its next slot outside FLock, then updates its count or
 * flags and wakes the producer, which waits in WaitFor and polls the front end between timed
 * waits. Drain sets FEnded, after which each writer flushes once its slots are done.
 */
#include "engine/FanOutTarget.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <limits>

namespace {

constexpr auto kPollInterval = std::chrono::milliseconds(50);

} // namespace

TFanOutTarget::TFanOutTarget(std::vector<ITransferTarget*> cards, size_t slotBytes, size_t slotCount, TWaitPoll poll)
    : FSlotBytes(slotBytes), FSlotFill(std::max<size_t>(slotCount, 1), 0), FPoll(std::move(poll))
{
    FSlots.reserve(FSlotFill.size());
    for (size_t i = 0; i < FSlotFill.size(); ++i)
        FSlots.emplace_back(slotBytes);
    for (ITransferTarget* target : cards) {
        FCards.push_back(std::make_unique<TCard>());
        FCards.back()->Target = target;
    }
    try {
        for (size_t card = 0; card < FCards.size(); ++card)
            FThreads.emplace_back([this, card] { WriteCard(card); });
    } catch (...) {
        // A destroyed joinable std::thread terminates the program, so the threads already started
        // are stopped and joined before the error goes on.
        Stop();
        for (auto& thread : FThreads)
            thread.join();
        throw;
    }
}

TFanOutTarget::~TFanOutTarget()
{
    Stop();
    for (auto& thread : FThreads)
        if (thread.joinable())
            thread.join();
}

void TFanOutTarget::Stop()
{
    {
        const std::lock_guard lock(FLock);
        FStopped = true;
    }
    FWriterWake.notify_all();
    FProducerWake.notify_all();
}

bool TFanOutTarget::Stopped() const
{
    const std::lock_guard lock(FLock);
    return FStopped;
}

int64_t TFanOutTarget::Pending() const
{
    // Starting from FPublished makes the result 0 when no card is writing; with cards at 5 and 7
    // of 7 published slots it is 2.
    int64_t slowest = FPublished;
    for (const auto& card : FCards)
        if (!card->Failed && !card->Finished)
            slowest = std::min(slowest, card->Done);
    return FPublished - slowest;
}

template <typename TReady>
void TFanOutTarget::WaitFor(std::unique_lock<std::mutex>& lock, TReady ready)
{
    while (!ready()) {
        if (FProducerWake.wait_for(lock, kPollInterval, ready))
            return;
        // Without a poll, or once stopped, the loop only waits again; both callers' ready tests
        // also end on FStopped.
        if (!FPoll || FStopped)
            continue;
        // The front end catches up without the lock: writers go on meanwhile.
        lock.unlock();
        const bool stop = FPoll();
        lock.lock();
        if (stop) {
            FStopped = true;
            FWriterWake.notify_all();
        }
    }
}

void TFanOutTarget::Publish()
{
    std::unique_lock lock(FLock);
    FSlotFill[static_cast<size_t>(FPublished % static_cast<int64_t>(FSlots.size()))] = FFill;
    ++FPublished;
    FFill = 0;
    FMostPending = std::max(FMostPending, static_cast<size_t>(Pending()));
    lock.unlock();
    FWriterWake.notify_all();
}

TStep TFanOutTarget::Write(const char* data, size_t count)
{
    size_t done = 0;
    while (done < count) {
        if (FFill == 0) {
            // The slot about to be filled must be written by every drive
            // still writing: a drive a whole ring behind holds it.
            std::unique_lock lock(FLock);
            const int64_t slots = static_cast<int64_t>(FSlots.size());
            // With 4 slots, a slowest card at 3 of 7 published gives 4 pending: slot 7 % 4 = 3 is
            // the one it still reads, so the wait goes on.
            WaitFor(lock, [&] { return FStopped || Pending() < slots; });
            if (FStopped)
                return {count};
            // No card left: the fault names the bytes of this block copied so far and the last
            // card error, else EIO.
            if (Writing() == 0)
                return FaultStep(done, FLastError != 0 ? FLastError : EIO, -1);
        }
        char* slot = FSlots[static_cast<size_t>(FPublished % static_cast<int64_t>(FSlots.size()))].Data();
        const size_t n = std::min(count - done, FSlotBytes - FFill);
        std::memcpy(slot + FFill, data + done, n);
        FFill += n;
        done += n;
        if (FFill == FSlotBytes)
            Publish();
    }
    return {count};
}

TStep TFanOutTarget::Drain()
{
    if (FFill > 0)
        Publish();
    std::unique_lock lock(FLock);
    if (!FEnded) {
        FEnded = true;
        FWriterWake.notify_all();
    }
    WaitFor(lock, [&] { return Writing() == 0 || FStopped; });
    if (FStopped) {
        // Only the writes under way finish; the threads end after them.
        lock.unlock();
        for (auto& thread : FThreads)
            if (thread.joinable())
                thread.join();
        lock.lock();
    }
    // A card that a stop left short still counts as success here; Stopped tells that case apart.
    for (const auto& card : FCards)
        if (!card->Failed)
            return {};
    return FaultStep(0, FLastError != 0 ? FLastError : EIO, -1);
}

void TFanOutTarget::WriteCard(size_t index)
{
    TCard& card = *FCards[index];
    std::unique_lock lock(FLock);
    for (;;) {
        FWriterWake.wait(lock, [&] { return FStopped || card.Done < FPublished || FEnded; });
        if (FStopped)
            return;
        TStep put;
        bool flushed = false;
        size_t given = 0;
        // Published slots go first, so a card flushes only after writing all of them.
        if (card.Done < FPublished) {
            const size_t slot = static_cast<size_t>(card.Done % static_cast<int64_t>(FSlots.size()));
            given = FSlotFill[slot];
            // The slot stays unchanged while unlocked: it counts as pending until this card's Done
            // moves past it.
            lock.unlock();
            put = card.Target->Write(FSlots[slot].Data(), given);
        } else {
            lock.unlock();
            put = card.Target->Flush();
            flushed = true;
        }
        lock.lock();
        const bool failed = put.Stop != TStepStop::ssNone || put.Bytes < given;
        // A flush has given 0 and adds nothing; a write adds what it took, never more than the
        // slot held.
        if (!flushed || failed)
            card.Bytes += static_cast<int64_t>(std::min(put.Bytes, given));
        if (failed) {
            card.Failed = true;
            card.Fault = put;
            // A short write with no stop of its own becomes ENOSPC at the card's byte count.
            if (card.Fault.Stop == TStepStop::ssNone)
                card.Fault = FaultStep(put.Bytes, ENOSPC, card.Bytes);
            if (card.Fault.Error != 0)
                FLastError = card.Fault.Error;
        } else if (flushed) {
            card.Finished = true;
        } else {
            ++card.Done;
        }
        // A written slot, a drop or a finish can each end the producer's wait on Pending or
        // Writing.
        FProducerWake.notify_all();
        if (card.Failed || card.Finished)
            return;
    }
}

int64_t TFanOutTarget::Written(size_t card) const
{
    return FCards[card]->Bytes.load();
}

bool TFanOutTarget::Failed(size_t card) const
{
    const std::lock_guard lock(FLock);
    return FCards[card]->Failed;
}

TStep TFanOutTarget::Fault(size_t card) const
{
    const std::lock_guard lock(FLock);
    return FCards[card]->Fault;
}

size_t TFanOutTarget::Writing() const
{
    // Called with FLock held by the target itself, and without it by others:
    // the flags only ever go from false to true.
    size_t writing = 0;
    for (const auto& card : FCards)
        if (!card->Failed && !card->Finished)
            ++writing;
    return writing;
}

int64_t TFanOutTarget::SlowestWritten() const
{
    const std::lock_guard lock(FLock);
    int64_t slowest = std::numeric_limits<int64_t>::max();
    for (const auto& card : FCards)
        if (!card->Failed)
            slowest = std::min(slowest, card->Bytes.load());
    // With every card dropped the result is 0, not the starting maximum.
    return slowest == std::numeric_limits<int64_t>::max() ? 0 : slowest;
}

size_t TFanOutTarget::MostPending() const
{
    const std::lock_guard lock(FLock);
    return FMostPending;
}
