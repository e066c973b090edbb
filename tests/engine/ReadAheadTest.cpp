// Reading ahead must change nothing the user sees: every block reaches the
// destination in order; a read that fails anywhere in the ring (the first
// block, inside a slot, at a slot's end, past the ring) fails the copy after
// exactly the blocks before it were written; and a cancel stops the writes at
// the block whose progress asked for it, however far the reads have run.
#include "engine/BlockLoop.h"
#include "engine/ReadAhead.h"
#include "storage/KivError.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr size_t kBlock = 64 << 10;

// A source of numbered blocks that fails at one of them, and a destination
// that records what it was given.
struct TBench {
    size_t Blocks;
    int FailAt = -1;
    std::atomic<size_t> Reads = 0;
    std::vector<size_t> Written;

    TReadStep Read()
    {
        return [this](char* buffer, size_t count) {
            const size_t index = Reads++;
            if (static_cast<int>(index) == FailAt)
                throw EKivError("Unable to read data from input");
            if (index >= Blocks)
                return TBlockRead{0, false};
            std::memset(buffer, static_cast<int>(index & 0xFF), count);
            std::memcpy(buffer, &index, sizeof index);
            return TBlockRead{count, false};
        };
    }
    TWriteStep Write()
    {
        return [this](const char* buffer, size_t count) {
            size_t index;
            std::memcpy(&index, buffer, sizeof index);
            ASSERT_EQ(count, kBlock);
            ASSERT_EQ(static_cast<unsigned char>(buffer[count - 1]), index & 0xFF);
            Written.push_back(index);
        };
    }
};

std::vector<size_t> Sequence(size_t count)
{
    std::vector<size_t> out(count);
    for (size_t i = 0; i < count; ++i)
        out[i] = i;
    return out;
}

class ReadAheadFaults : public ::testing::TestWithParam<int> {};

TEST_P(ReadAheadFaults, EveryBlockBeforeTheFaultIsWrittenThenTheCopyFails)
{
    const TReadAheadShape shape = ReadAheadShape(kBlock);
    ASSERT_GT(shape.SlotCount, 1u);
    TBench bench{200};
    bench.FailAt = GetParam();
    std::string error;
    try {
        RunBlockLoop(kBlock, -1, bench.Read(), bench.Write(), nullptr, true);
    } catch (const EKivError& e) {
        error = e.what();
    }
    EXPECT_EQ(error, "Unable to read data from input");
    EXPECT_EQ(bench.Written, Sequence(static_cast<size_t>(GetParam())));
}

// Blocks per slot: 16 at 64 KiB; the ring holds 8 slots.
INSTANTIATE_TEST_SUITE_P(InTheRing, ReadAheadFaults, ::testing::Values(0, 7, 15, 16, 127, 129),
                         [](const auto& info) { return "Block" + std::to_string(info.param); });

TEST(ReadAhead, AllBlocksArriveInOrderUpToTheLimit)
{
    TBench bench{300};
    EXPECT_EQ(RunBlockLoop(kBlock, -1, bench.Read(), bench.Write(), nullptr, true), int64_t{300} * kBlock);
    EXPECT_EQ(bench.Written, Sequence(300));

    TBench limited{300};
    std::vector<int64_t> reported;
    RunBlockLoop(kBlock, 10 * kBlock, limited.Read(), limited.Write(),
                 [&](int64_t bytes, bool&) { reported.push_back(bytes); }, true);
    EXPECT_EQ(limited.Written, Sequence(10));
    EXPECT_EQ(reported.back(), 10 * kBlock);
}

TEST(ReadAhead, ACancelStopsTheWritesAtItsBlockWhileReadsRunAhead)
{
    TBench bench{1000};
    int64_t lastReported = 0;
    size_t writesAfterCancel = 0;
    bool cancelled = false;
    const TWriteStep inner = bench.Write();
    const TWriteStep write = [&](const char* buffer, size_t count) {
        if (cancelled)
            ++writesAfterCancel;
        inner(buffer, count);
    };
    std::string error;
    try {
        RunBlockLoop(kBlock, -1, bench.Read(), write,
                     [&](int64_t bytes, bool& cancel) {
                         lastReported = bytes;
                         cancel = cancelled = bytes >= 37 * int64_t{kBlock};
                     },
                     true);
    } catch (const EKivError& e) {
        error = e.what();
    }
    EXPECT_EQ(error, "User cancelled operation.");
    EXPECT_EQ(writesAfterCancel, 0u);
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
        if (shape.SlotCount > 1)
            EXPECT_LE(shape.SlotBytes * shape.SlotCount, kReadAheadBytes + block) << block;
    }
    EXPECT_LT(ReadAheadShape(size_t(1) << 30).SlotCount, 2u) << "a 1 GiB block is not read ahead";
}

} // namespace
