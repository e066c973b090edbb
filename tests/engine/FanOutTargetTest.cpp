// The ring that feeds several cards from one stream. Guards against a slot
// reused before a slow card wrote it (that card gets later bytes in its
// place), a failing card stopping or holding back the others, memory growing
// past the ring, a stop that leaves writers running, and a transfer that
// goes on when no card is left.
#include "engine/FanOutTarget.h"
#include "engine/FileEndpoints.h"
#include "engine/TransferLoop.h"
#include "support/RecordingTarget.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

using namespace testsupport;

namespace {

constexpr size_t kSlotBytes = 4096;
constexpr size_t kSlots = 3;

// A stream of odd-sized blocks from a file, so blocks straddle the slots.
struct TStream {
    explicit TStream(size_t bytes) : Bytes(PatternBytes(bytes, 21))
    {
        WriteFileBytes(Dir / "image", Bytes);
        File = platform::TFile::Open(Dir / "image", platform::TAccess::acRead, platform::shRead,
                                     platform::TDisposition::dpOpenExisting);
    }
    TTransferResult Into(ITransferTarget& target, TRunContext& run)
    {
        TFileSource source(File, 1000, {.DirectWhereAligned = false});
        TTransferOptions options;
        options.BlockBytes = 1000;
        return RunTransfer(source, target, options, run);
    }
    std::vector<char> Head(size_t count) const { return {Bytes.begin(), Bytes.begin() + static_cast<long>(count)}; }

    TTempDir Dir;
    std::vector<uint8_t> Bytes;
    platform::TFile File;
};

void SlowDown(TRecordingTarget& card, int micros)
{
    card.BeforeWrite = [micros](size_t) { std::this_thread::sleep_for(std::chrono::microseconds(micros)); };
}

TEST(FanOutTarget, EveryCardGetsEveryByteInOrderWhileAFailingOneIsDropped)
{
    TStream stream(200 * 1000 + 17);
    TRecordingTarget fast, slow, failing;
    SlowDown(slow, 300);
    failing.RefuseAt = 10007;
    TFanOutTarget fanOut({&fast, &slow, &failing}, kSlotBytes, kSlots);
    TRunContext run([](int64_t, int64_t) { return false; });
    const TTransferResult result = stream.Into(fanOut, run);

    EXPECT_EQ(result.End, TTransferEnd::teEndOfData);
    for (TRecordingTarget* card : {&fast, &slow}) {
        EXPECT_EQ(card->Data, stream.Head(stream.Bytes.size()));
        EXPECT_EQ(card->Flushes, std::vector<int64_t>{card->Taken()}) << "flushed once, at the end";
        for (const auto& write : card->Writes)
            EXPECT_LE(write.Bytes, kSlotBytes);
    }
    EXPECT_EQ(failing.Data, stream.Head(10007));
    EXPECT_TRUE(fanOut.Failed(2));
    EXPECT_EQ(fanOut.Fault(2).Error, EIO);
    EXPECT_FALSE(fanOut.Failed(0) || fanOut.Failed(1));
    EXPECT_EQ(fanOut.Written(1), static_cast<int64_t>(stream.Bytes.size()));
    EXPECT_EQ(fanOut.Written(2), 10007);
    EXPECT_EQ(fanOut.Writing(), 0u);
    EXPECT_LE(fanOut.MostPending(), kSlots) << "the fast card ran more than the ring ahead of the slow one";
    EXPECT_GT(fanOut.MostPending(), 1u) << "the slow card never held the ring";
}

TEST(FanOutTarget, AStopEndsEveryWriterBeforeItsNextSlot)
{
    TStream stream(2000 * 1000);
    TRecordingTarget a, b;
    SlowDown(a, 2000);
    SlowDown(b, 500);
    TFanOutTarget fanOut({&a, &b}, kSlotBytes, kSlots);
    int checkpoints = 0;
    // As the restore stops it: at a checkpoint, where the user's cancel is read.
    TRunContext run([&](int64_t, int64_t) {
        if (++checkpoints < 100)
            return false;
        fanOut.Stop();
        return true;
    });
    const TTransferResult result = stream.Into(fanOut, run);

    EXPECT_EQ(result.End, TTransferEnd::teCancelled);
    EXPECT_TRUE(fanOut.Stopped());
    for (size_t card : {0u, 1u}) {
        TRecordingTarget& target = card == 0 ? a : b;
        EXPECT_LE(target.Taken(), 100 * 1000) << "a card wrote past the stop";
        EXPECT_EQ(target.Data, stream.Head(target.Data.size())) << "what a card took is the stream's start";
        EXPECT_EQ(fanOut.Written(card), target.Taken());
        EXPECT_TRUE(target.Flushes.empty()) << "a stopped card is not flushed by the ring";
    }
}

TEST(FanOutTarget, AStopWhileTheLastWritesAreWaitedForLeavesTheCardsShortAndSaysSo)
{
    TStream stream(60 * 1000); // within what the loop hands on before the ring fills
    TRecordingTarget slow;
    SlowDown(slow, 300000);
    TFanOutTarget fanOut({&slow}, 64 * 1024, 2, [] { return true; });
    TRunContext run([](int64_t, int64_t) { return false; });
    const TTransferResult result = stream.Into(fanOut, run);

    EXPECT_EQ(result.End, TTransferEnd::teEndOfData) << "the loop's checkpoints all came before the stop";
    EXPECT_TRUE(fanOut.Stopped());
    EXPECT_TRUE(slow.Flushes.empty());
}

TEST(FanOutTarget, TheTransferEndsWhenNoCardIsLeft)
{
    TStream stream(100 * 1000);
    TRecordingTarget a, b;
    a.RefuseAt = 5000;
    b.RefuseAt = 9000;
    b.RefuseError = ENOSPC;
    TFanOutTarget fanOut({&a, &b}, kSlotBytes, kSlots);
    TRunContext run([](int64_t, int64_t) { return false; });
    const TTransferResult result = stream.Into(fanOut, run);

    EXPECT_EQ(result.End, TTransferEnd::teTargetRefused);
    EXPECT_LT(result.Bytes, static_cast<int64_t>(stream.Bytes.size()));
    EXPECT_EQ(fanOut.Fault(0).Error, EIO);
    EXPECT_EQ(fanOut.Fault(1).Error, ENOSPC);
    EXPECT_EQ(a.Data, stream.Head(5000));
    EXPECT_EQ(b.Data, stream.Head(9000));
}

} // namespace
