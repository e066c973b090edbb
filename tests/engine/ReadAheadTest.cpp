// Reading ahead must change nothing the user sees: every block reaches the
// target in order; a read that fails anywhere in the ring (the first block,
// inside a slot, at a slot's end, past the ring), as an error raised or as a
// fault reported, ends the transfer after exactly the blocks before it were
// taken; and a cancel stops the writes at the block whose checkpoint asked
// for it, however far the reads have run.
#include "engine/ReadAhead.h"
#include "engine/TransferLoop.h"
#include "storage/KivError.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <string>
#include <tuple>
#include <vector>

namespace {

constexpr size_t kBlock = 64 << 10;

// A source of numbered blocks that fails at one of them (raising, or
// reporting a fault), and a target that records which blocks it was given.
struct TBench : ITransferSource, ITransferTarget {
    explicit TBench(size_t blocks) : Blocks(blocks) {}

    size_t Blocks;
    int FailAt = -1;
    bool FailByRaising = true;
    std::atomic<size_t> Reads = 0;
    std::vector<size_t> Written;
    bool Cancelled = false;
    size_t WritesAfterCancel = 0;

    TStep Read(char* buffer, size_t count) override
    {
        const size_t index = Reads++;
        if (static_cast<int>(index) == FailAt) {
            if (FailByRaising)
                throw EKivError("Unable to read data from input");
            return FaultStep(0, EIO, static_cast<int64_t>(index * kBlock));
        }
        if (index >= Blocks)
            return {};
        std::memset(buffer, static_cast<int>(index & 0xFF), count);
        std::memcpy(buffer, &index, sizeof index);
        return {count};
    }

    TStep Write(const char* data, size_t count) override
    {
        size_t index;
        std::memcpy(&index, data, sizeof index);
        EXPECT_EQ(count, kBlock);
        EXPECT_EQ(static_cast<unsigned char>(data[count - 1]), index & 0xFF);
        if (Cancelled)
            ++WritesAfterCancel;
        Written.push_back(index);
        return {count};
    }
};

std::vector<size_t> Sequence(size_t count)
{
    std::vector<size_t> out(count);
    for (size_t i = 0; i < count; ++i)
        out[i] = i;
    return out;
}

TTransferOptions ReadAheadOptions(int64_t limit = -1)
{
    TTransferOptions options;
    options.BlockBytes = kBlock;
    options.LimitBytes = limit;
    return options;
}

TRunContext Quiet()
{
    return TRunContext([](int64_t, int64_t) { return false; });
}

class ReadAheadFaults : public ::testing::TestWithParam<std::tuple<int, bool>> {};

TEST_P(ReadAheadFaults, EveryBlockBeforeTheFaultIsTakenThenTheTransferFails)
{
    const auto [failAt, raising] = GetParam();
    const TReadAheadShape shape = ReadAheadShape(kBlock);
    ASSERT_GT(shape.SlotCount, 1u);
    TBench bench(200);
    bench.FailAt = failAt;
    bench.FailByRaising = raising;
    TRunContext run = Quiet();
    std::string error;
    TTransferResult result;
    try {
        result = RunTransfer(bench, bench, ReadAheadOptions(), run);
    } catch (const EKivError& e) {
        error = e.what();
    }
    if (raising) {
        EXPECT_EQ(error, "Unable to read data from input");
    } else {
        EXPECT_EQ(result.End, TTransferEnd::teSourceFailed);
        EXPECT_EQ(result.Error, EIO);
        EXPECT_EQ(result.AtByte, static_cast<int64_t>(failAt * kBlock));
    }
    EXPECT_EQ(bench.Written, Sequence(static_cast<size_t>(failAt)));
    EXPECT_LE(bench.Reads.load(), static_cast<size_t>(failAt) + 1) << "nothing is read past a fault";
}

// Blocks per slot: 16 at 64 KiB; the ring holds 8 slots.
INSTANTIATE_TEST_SUITE_P(InTheRing, ReadAheadFaults,
                         ::testing::Combine(::testing::Values(0, 7, 15, 16, 127, 129), ::testing::Bool()),
                         [](const auto& info) {
                             return "Block" + std::to_string(std::get<0>(info.param)) +
                                    (std::get<1>(info.param) ? "Raised" : "Reported");
                         });

TEST(ReadAhead, AllBlocksArriveInOrderUpToTheLimit)
{
    TBench bench(300);
    TRunContext run = Quiet();
    EXPECT_EQ(RunTransfer(bench, bench, ReadAheadOptions(), run).Bytes, int64_t{300} * kBlock);
    EXPECT_EQ(bench.Written, Sequence(300));

    TBench limited(300);
    std::vector<int64_t> reported;
    TRunContext counting([&](int64_t bytes, int64_t) {
        reported.push_back(bytes);
        return false;
    });
    const TTransferResult result = RunTransfer(limited, limited, ReadAheadOptions(10 * kBlock), counting);
    EXPECT_EQ(result.End, TTransferEnd::teLimit);
    EXPECT_EQ(limited.Written, Sequence(10));
    EXPECT_EQ(reported.back(), 10 * kBlock);
}

TEST(ReadAhead, ACancelStopsTheWritesAtItsBlockWhileReadsRunAhead)
{
    TBench bench(1000);
    int64_t lastReported = 0;
    TRunContext run([&](int64_t bytes, int64_t) {
        lastReported = bytes;
        return bench.Cancelled = bytes >= 37 * int64_t{kBlock};
    });
    EXPECT_EQ(RunTransfer(bench, bench, ReadAheadOptions(), run).End, TTransferEnd::teCancelled);
    EXPECT_EQ(bench.WritesAfterCancel, 0u);
    EXPECT_EQ(bench.Written, Sequence(37));
    EXPECT_EQ(lastReported, int64_t{37} * kBlock) << "what the last report counted is what was written";
    EXPECT_GT(bench.Reads.load(), 37u) << "the reads had run ahead";
}

TEST(ReadAhead, ShapeStaysWithinItsMemory)
{
    for (const size_t block : {size_t(512), size_t(4096), size_t(16384), size_t(1) << 20, size_t(16) << 20,
                               size_t(1) << 30}) {
        const TReadAheadShape shape = ReadAheadShape(block);
        EXPECT_EQ(shape.SlotBytes % block, 0u) << block;
        if (shape.SlotCount > 1) {
            EXPECT_LE(shape.SlotBytes * shape.SlotCount, kReadAheadBytes + block) << block;
        }
    }
    EXPECT_LT(ReadAheadShape(size_t(1) << 30).SlotCount, 2u) << "a 1 GiB block is not read ahead";
}

} // namespace
