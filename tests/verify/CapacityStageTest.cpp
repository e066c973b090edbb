// The capacity stages decide whether a card is called genuine or fake. Their
// faults: a pattern that differs from its definition (a card verified by
// another tool, or by an older version, would no longer match), a count that
// is off where a transfer fails, falls short or meets the first wrong byte
// (the multi-block transfers of the thorough test must give exactly what
// 512-byte transfers give), a cancel that still writes, a device that cannot
// be opened counted as a capacity.
#include "VerifyFixtures.h"

#include "engine/FileEndpoints.h"
#include "engine/RunContext.h"
#include "platform/File.h"
#include "support/RecordingTarget.h"
#include "support/ScriptedHost.h"
#include "support/TestSupport.h"
#include "verify/CapacityStage.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdio>

using namespace testsupport;
using namespace verifytest;

namespace {

// The pattern as defined, byte by byte.
std::vector<uint8_t> ReferenceBlock(int32_t k, size_t bytes)
{
    char signature[32];
    const int length = std::snprintf(signature, sizeof signature, "%d=%X#", k, static_cast<unsigned>(k));
    std::vector<uint8_t> block(bytes);
    for (size_t i = 0; i < bytes; ++i)
        block[i] = static_cast<uint8_t>((i % 256) ^ static_cast<unsigned char>(signature[i % length]));
    return block;
}

std::vector<uint8_t> Head(const std::vector<uint8_t>& bytes, size_t count)
{
    return {bytes.begin(), bytes.begin() + static_cast<long>(std::min(count, bytes.size()))};
}

int64_t Stage(bool write, int64_t expected, uint32_t blockBytes)
{
    return RunCapacityStage("\\\\.\\E:", write, expected, blockBytes);
}

} // namespace

// --- The pattern ---

TEST(VerifyBlock, BeginsWithTheCheckValues)
{
    TVerifyBlock block(512);
    FillVerifyBlock(0, block);
    EXPECT_EQ(Head(block, 16), (std::vector<uint8_t>{0x30, 0x3C, 0x32, 0x20, 0x34, 0x38, 0x36, 0x24, 0x38, 0x34,
                                                     0x3A, 0x28, 0x3C, 0x30, 0x3E, 0x2C}));
    FillVerifyBlock(26, block);
    EXPECT_EQ(Head(block, 12),
              (std::vector<uint8_t>{0x32, 0x37, 0x3F, 0x32, 0x45, 0x26, 0x34, 0x31, 0x35, 0x38, 0x4B, 0x28}));
}

struct TBlockCase {
    int32_t Number;
    size_t Bytes;
};

class VerifyBlockFill : public ::testing::TestWithParam<TBlockCase> {};

TEST_P(VerifyBlockFill, MatchesTheDefinitionOverTheWholeBlock)
{
    const auto [number, bytes] = GetParam();
    TVerifyBlock block(bytes, 0xEE);
    FillVerifyBlock(number, block);
    EXPECT_EQ(block, ReferenceBlock(number, bytes));
}

// Signatures of 4 to 21 characters, blocks shorter than one signature, not a
// multiple of 256, the thorough and the quick block; past 2^31 blocks the
// number runs on negative, its hexadecimal part the two's complement.
INSTANTIATE_TEST_SUITE_P(Cases, VerifyBlockFill,
                         ::testing::Values(TBlockCase{0, 512}, TBlockCase{26, 512}, TBlockCase{255, 512},
                                           TBlockCase{255, 3}, TBlockCase{12345, 1000}, TBlockCase{7, 0},
                                           TBlockCase{INT_MAX, 512}, TBlockCase{-1, 512},
                                           TBlockCase{INT_MIN, 1048576}, TBlockCase{1023, 1048576}));

TEST(VerifyBlock, NegativeNumbersShowTheSignAndTheTwosComplement)
{
    TVerifyBlock block(32);
    FillVerifyBlock(INT_MIN, block);
    const std::string signature = "-2147483648=80000000#";
    for (size_t i = 0; i < signature.size(); ++i)
        EXPECT_EQ(block[i], static_cast<uint8_t>(i ^ static_cast<unsigned char>(signature[i]))) << i;
}

// Consecutive blocks as one transfer holds them, across every change in the
// number of digits and the wrap into negative numbers; and the comparison
// that finds the first byte differing from them.
TEST(VerifyBlocks, MatchOneBlockAtATimeAndFindTheFirstDifference)
{
    constexpr size_t kBlocks = 20;
    for (const int32_t first : {0, 5, 13, 95, 250, 4090, 65530, 99990, INT_MAX - 10, -15, INT_MIN}) {
        for (const size_t blockBytes : {size_t{512}, size_t{37}}) {
            SCOPED_TRACE(std::to_string(first) + " " + std::to_string(blockBytes));
            const size_t bytes = kBlocks * blockBytes - 5; // the last block cut short
            std::vector<uint8_t> blocks(bytes, 0xEE), expected;
            FillVerifyBlocks(first, blocks, blockBytes);
            for (size_t j = 0; j < kBlocks; ++j) {
                const auto block = ReferenceBlock(static_cast<int32_t>(static_cast<uint32_t>(first) + j), blockBytes);
                expected.insert(expected.end(), block.begin(), block.end());
            }
            expected.resize(bytes);
            ASSERT_EQ(blocks, expected);
            EXPECT_EQ(MatchVerifyBlocks(first, blocks, blockBytes), bytes);
            for (const size_t wrong : {size_t{0}, size_t{15}, size_t{16}, blockBytes + 9, bytes - 1}) {
                auto damaged = blocks;
                damaged[wrong] ^= 1;
                EXPECT_EQ(MatchVerifyBlocks(first, damaged, blockBytes), wrong);
            }
        }
    }
}

// The pattern as the loop's ends see it: from any offset, a block begun
// before it included.
TEST(VerifyBlocks, AreMadeAndMatchedFromAnyOffset)
{
    const auto medium = PatternOnMedium(5000, 512);
    const auto fill = CapacityPatternFill(512);
    const auto match = CapacityPatternMatch(512);
    for (const int64_t offset : {int64_t{0}, int64_t{300}, int64_t{512}, int64_t{1023}}) {
        SCOPED_TRACE(offset);
        const std::vector<uint8_t> expected(medium.begin() + offset, medium.end());
        std::vector<char> made(expected.size(), '\xEE');
        ASSERT_TRUE(fill(made.data(), made.size(), offset));
        EXPECT_TRUE(std::equal(made.begin(), made.end(), expected.begin(), [](char a, uint8_t b) {
            return static_cast<uint8_t>(a) == b;
        }));
        EXPECT_EQ(match(made.data(), made.size(), offset), made.size());
        for (const size_t wrong : {size_t{0}, size_t{100}, made.size() - 1}) {
            auto damaged = made;
            damaged[wrong] ^= 1;
            EXPECT_EQ(match(damaged.data(), damaged.size(), offset), wrong);
        }
    }
}

// --- The stages on the transfer loop ---

// Stage 1 hands the pattern to the loop in whole transfers at consecutive
// offsets until the volume refuses, and counts exactly what it took; stage 2
// reads a real file back through the loop and stops at its first wrong byte.
TEST(StagesOnTheLoop, WriteThePatternUntilRefusedAndCompareItToTheFirstWrongByte)
{
    for (const uint32_t blockBytes : {kThoroughBlockBytes, kQuickCheckBlockBytes}) {
        SCOPED_TRACE(blockBytes);
        const int64_t refuseAt = 2 * kMiB + 1536;
        const size_t transfer = CapacityTransferBytes(blockBytes);
        TRecordingTarget volume;
        volume.RefuseAt = refuseAt;
        std::vector<int64_t> checkpoints;
        TRunContext run([&](int64_t bytes, int64_t) {
            checkpoints.push_back(bytes);
            return false;
        });
        const TTransferResult written = WritePatternTransfer(volume, blockBytes, run);
        EXPECT_EQ(written.End, TTransferEnd::teTargetRefused);
        EXPECT_EQ(written.Bytes, refuseAt);
        EXPECT_EQ(written.AtByte, refuseAt);
        ASSERT_EQ(volume.Writes.size(), 3u);
        for (size_t i = 0; i < volume.Writes.size(); ++i) {
            EXPECT_EQ(volume.Writes[i].Offset, static_cast<int64_t>(i * transfer));
            EXPECT_EQ(volume.Writes[i].Bytes, transfer);
        }
        EXPECT_EQ(checkpoints, (std::vector<int64_t>{0, kMiB, 2 * kMiB}));
        const std::vector<uint8_t> medium(volume.Data.begin(), volume.Data.end());
        ASSERT_EQ(medium, PatternOnMedium(static_cast<size_t>(refuseAt), blockBytes));

        TTempDir dir;
        for (const int64_t wrong : {int64_t{-1}, int64_t{0}, kMiB + 700, refuseAt - 1}) {
            SCOPED_TRACE(wrong);
            auto bytes = medium;
            if (wrong >= 0)
                bytes[static_cast<size_t>(wrong)] ^= 0x10;
            WriteFileBytes(dir / "card.img", bytes);
            auto file = platform::TFile::Open(dir / "card.img", platform::TAccess::acRead, platform::shRead,
                                              platform::TDisposition::dpOpenExisting);
            TFileSourcePolicy policy;
            policy.StartBytes = 0;
            TFileSource card(file, transfer, policy);
            const TTransferResult read = VerifyPatternTransfer(card, blockBytes, run);
            EXPECT_EQ(read.End, wrong < 0 ? TTransferEnd::teEndOfData : TTransferEnd::teDifference);
            EXPECT_EQ(read.Bytes, wrong < 0 ? refuseAt : wrong);
        }
    }
}

// --- A stage over a card ---

class CapacityStage : public ::testing::TestWithParam<bool> {
protected:
    uint32_t Block() const { return VerifyBlockBytes(GetParam()); }
    TScriptedHost Host;
};

TEST_P(CapacityStage, GenuineCardTakesAndGivesBackThePatternToItsEnd)
{
    // A whole number of transfers, and an end inside the last transfer (a
    // partial last block for the quick check, whose bytes still count).
    for (const int64_t size : {4 * kMiB, 3 * kMiB + 1536}) {
        SCOPED_TRACE(size);
        TVirtualCard card(size);
        EXPECT_EQ(Stage(true, size, Block()), size);
        EXPECT_EQ(ReadFileBytes(card.File), PatternOnMedium(static_cast<size_t>(size), Block()))
            << "the medium holds the pattern of every block";
        EXPECT_EQ(Stage(false, size, Block()), size);
    }
    ASSERT_EQ(Host.Progress().size(), 4u);
    const auto& writing = *Host.Progress()[0];
    const auto& reading = *Host.Progress()[1];
    EXPECT_EQ(writing.Captions, std::vector<std::string>{"Stage 1/2: Writing"});
    EXPECT_EQ(reading.Captions, std::vector<std::string>{"Stage 2/2: Reading and verifying"});
    for (const auto* record : {&writing, &reading}) {
        EXPECT_TRUE(record->Shown && record->Destroyed && record->ShowTimeEstimate);
        EXPECT_EQ(record->Min64, 0);
        EXPECT_EQ(record->Max64, 4 * kMiB);
        EXPECT_EQ(record->Positions.front(), 0);
        EXPECT_EQ(record->Positions.back(), 4 * kMiB);
        EXPECT_TRUE(std::is_sorted(record->Positions.begin(), record->Positions.end()));
    }
    // One checkpoint per transfer, not per 512-byte block.
    EXPECT_LE(writing.Positions.size(), 8u);
}

TEST_P(CapacityStage, ReadingStopsAtTheFirstByteThatDiffers)
{
    const int64_t size = 4 * kMiB;
    // In the first block, at the end of a 512-byte block, inside a later
    // transfer, and the very last byte.
    for (const int64_t wrong : {int64_t{0}, int64_t{511}, int64_t{519}, kMiB + 3, 3 * kMiB + 4097, size - 1}) {
        SCOPED_TRACE(wrong);
        TVirtualCard card(size);
        ASSERT_EQ(Stage(true, size, Block()), size);
        auto medium = ReadFileBytes(card.File);
        medium[static_cast<size_t>(wrong)] ^= 0x40;
        WriteFileBytes(card.File, medium);
        EXPECT_EQ(Stage(false, size, Block()), wrong);
    }
}

TEST_P(CapacityStage, WritingStopsExactlyWhereTheCardRefuses)
{
    // Inside the second transfer, at its start, inside the first block, and
    // at the first byte (nothing writable).
    for (const int64_t limit : {kMiB + 1536, kMiB, int64_t{512}, int64_t{0}}) {
        SCOPED_TRACE(limit);
        TVirtualCard card(4 * kMiB);
        int64_t written;
        {
            TWriteLimit refuse(limit);
            written = Stage(true, 4 * kMiB, Block());
        }
        EXPECT_EQ(written, limit);
        const auto medium = ReadFileBytes(card.File);
        EXPECT_EQ(Head(medium, static_cast<size_t>(limit)), PatternOnMedium(static_cast<size_t>(limit), Block()));
    }
}

TEST_P(CapacityStage, CounterfeitIsCaughtWhereItStopsStoring)
{
    // Dropping what lies beyond 3 MiB: the pattern's first byte is never 0,
    // so the count ends exactly there. Wrapping: the writes past 3 MiB land
    // on the start, so the very first block comes back as a later one.
    for (const auto& [options, verified] : {std::pair{std::string("real=3M,fake=zeros"), 3 * kMiB},
                                            std::pair{std::string("real=3M,fake=wrap"), int64_t{0}}}) {
        SCOPED_TRACE(options);
        TVirtualCard card(8 * kMiB, options);
        EXPECT_EQ(Stage(true, 8 * kMiB, Block()), 8 * kMiB) << "a counterfeit takes every write";
        EXPECT_EQ(Stage(false, 8 * kMiB, Block()), verified);
    }
}

TEST_P(CapacityStage, CancelBeforeTheFirstBlockWritesNothing)
{
    TVirtualCard card(2 * kMiB);
    const auto before = ReadFileBytes(card.File);
    Host.CancelAfterUpdates(2);
    EXPECT_EQ(Stage(true, 2 * kMiB, Block()), kStageCancelled);
    EXPECT_EQ(ReadFileBytes(card.File), before);
    ASSERT_EQ(Host.Progress().size(), 1u);
    EXPECT_TRUE(Host.Progress()[0]->Destroyed);
}

TEST_P(CapacityStage, CancelAfterATransferStopsThere)
{
    TVirtualCard card(4 * kMiB);
    // The first update sets the range, the second is the checkpoint before the first transfer.
    Host.CancelAfterUpdates(3);
    EXPECT_EQ(Stage(true, 4 * kMiB, Block()), kStageCancelled);
    const auto medium = ReadFileBytes(card.File);
    const size_t transfer = CapacityTransferBytes(Block());
    EXPECT_EQ(Head(medium, transfer), PatternOnMedium(transfer, Block()));
    EXPECT_NE(Head(medium, 2 * transfer), PatternOnMedium(2 * transfer, Block())) << "the second transfer never ran";
}

TEST_P(CapacityStage, DeviceThatCannotBeOpenedCountsNothing)
{
    TVirtualCard card(kMiB);
    // Held by another open that shares nothing, as another program holding
    // the card would; and a letter that names no drive.
    auto holder = platform::TFile::Open(card.File, platform::TAccess::acReadWrite, platform::shNone,
                                        platform::TDisposition::dpOpenExisting);
    EXPECT_EQ(Stage(true, kMiB, Block()), kStageNotOpened);
    EXPECT_EQ(RunCapacityStage("\\\\.\\Q:", false, 0, Block()), kStageNotOpened);
    ASSERT_EQ(Host.Progress().size(), 2u);
    EXPECT_TRUE(Host.Progress()[0]->Shown && Host.Progress()[0]->Destroyed);
}

INSTANTIATE_TEST_SUITE_P(Modes, CapacityStage, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "Quick" : "Thorough"; });
