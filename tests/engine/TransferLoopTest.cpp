// The one loop that moves every job's blocks. The faults it guards against:
// a block lost, repeated or put at another offset (a corrupted card); a
// failed read taken for the end of the data (success reported after losing
// data); a write after the user's cancel, or a count shown that is not
// written; a refusal whose byte is lost (a capacity miscounted); bytes a
// target held back never written.
#include "engine/PatternSource.h"
#include "engine/TransferLoop.h"
#include "storage/KivError.h"
#include "support/RecordingTarget.h"

#include <gtest/gtest.h>

#include <string>
#include <tuple>
#include <vector>

using testsupport::TRecordingTarget;

namespace {

// Block size for every run in this file; the expected write lengths are whole blocks or a
// remainder, e.g. 10000 = 4096 + 4096 + 1808.
constexpr size_t kBlock = 4096;

// The byte at an offset of the test pattern: a block put at another offset
// shows.
char PatternByte(int64_t offset)
{
    // The offset >> 8 term makes bytes a whole block apart differ, though offset * 131 alone
    // repeats every 256: byte 0 is 0, byte 4096 is 16, so a block written one block off fails the
    // byte check.
    return static_cast<char>((offset * 131 + (offset >> 8)) & 0xFF);
}

// Fills count bytes as they sit from the stream offset on, and always reports success; the last
// test uses a generator that returns false instead.
bool FillPattern(char* buffer, size_t count, int64_t offset)
{
    for (size_t i = 0; i < count; ++i)
        buffer[i] = PatternByte(offset + static_cast<int64_t>(i));
    return true;
}

// The pattern, failing with EIO at one byte: the read that reaches it
// delivers the bytes before it, then the fault.
class TFailingPattern : public ITransferSource {
public:
    explicit TFailingPattern(int64_t failAt) : FPattern(FillPattern, true), FFailAt(failAt) {}

    TStep Read(char* buffer, size_t count) override
    {
        // A read that ends at or before the bad byte, or any read when FFailAt is -1, passes
        // straight through: at offset 4096 a 4096-byte read ends at 8192 <= 10000, while at 8192
        // it would reach 12288 and take the fault path.
        if (FFailAt < 0 || FOffset + static_cast<int64_t>(count) <= FFailAt)
            return Take(FPattern.Read(buffer, count));
        // The bytes still good in this read: failing at 10000 from offset 8192 gives 1808, the
        // short last write of ReadErrorInsideABlock; on a block boundary (8192 from 8192) it is 0.
        const auto before = static_cast<size_t>(FFailAt - FOffset);
        // The good bytes come from the same pattern at their own offsets, so the target's byte
        // check still holds for them; Take advances FOffset past them.
        Take(FPattern.Read(buffer, before));
        // The fault step carries those bytes, EIO and the failing byte, which the loop must report
        // back as Error and AtByte.
        return FaultStep(before, EIO, FFailAt);
    }

private:
    // Keeps FOffset equal to the bytes delivered so far, which the fail check in Read depends on.
    TStep Take(const TStep& step)
    {
        FOffset += static_cast<int64_t>(step.Bytes);
        return step;
    }

    TPatternSource FPattern;
    int64_t FFailAt;
    int64_t FOffset = 0;
};

// One run's settings and its expected result; -1 turns the limit, fault, refusal or cancel off.
struct TLoopCase {
    const char* Name;
    int64_t Limit = -1;
    int64_t FailAt = -1;    // the source's bad byte
    int64_t RefuseAt = -1;  // the target's first refused byte
    int CancelFromCall = -1; // the checkpoint (0: the first) from which on the run asks to stop
    // Passed on as options.CancelAtStart: with false, a stop asked at checkpoint 0 takes effect
    // only after the first block is written.
    bool CancelAtStart = true;
    TTransferEnd End;
    int64_t Bytes;
    std::vector<size_t> Writes;     // the lengths given to the target, at consecutive offsets
    std::vector<int64_t> Progress;  // the checkpoints' counts
    // Also decides the expected Error: EIO when a byte is named, 0 otherwise.
    int64_t AtByte = -1;
};

// Each case runs with read-ahead on and off, and both runs must give the same result.
class TransferLoopCases : public ::testing::TestWithParam<std::tuple<TLoopCase, bool>> {};

TEST_P(TransferLoopCases, MovesExactlyTheBlocksItPromises)
{
    const auto& [c, readAhead] = GetParam();
    TFailingPattern source(c.FailAt);
    TRecordingTarget target;
    target.RefuseAt = c.RefuseAt;
    std::vector<int64_t> progress;
    // Records each checkpoint's count and asks to stop from checkpoint CancelFromCall on: with 2,
    // the calls at 0 and 4096 return false and the one at 8192 returns true, so the run ends
    // cancelled with 8192 bytes.
    TRunContext run([&](int64_t bytes, int64_t) {
        progress.push_back(bytes);
        // The count was pushed first, so size() - 1 is the index of this checkpoint.
        return c.CancelFromCall >= 0 && static_cast<int>(progress.size()) - 1 >= c.CancelFromCall;
    });
    TTransferOptions options;
    options.BlockBytes = kBlock;
    options.LimitBytes = c.Limit;
    options.ReadAhead = readAhead;
    options.CancelAtStart = c.CancelAtStart;

    const TTransferResult result = RunTransfer(source, target, options, run);

    EXPECT_EQ(result.End, c.End);
    EXPECT_EQ(result.Bytes, c.Bytes);
    EXPECT_EQ(result.AtByte, c.AtByte);
    EXPECT_EQ(result.Error, c.AtByte >= 0 ? EIO : 0);
    EXPECT_EQ(progress, c.Progress);
    std::vector<size_t> lengths;
    int64_t offset = 0;
    // Each write must start where the one before ended, beginning at 0.
    for (const auto& write : target.Writes) {
        EXPECT_EQ(write.Offset, offset) << "blocks reach the target in order, none skipped";
        lengths.push_back(write.Bytes);
        offset += static_cast<int64_t>(write.Bytes);
    }
    EXPECT_EQ(lengths, c.Writes);
    // The count reported is what the target kept: in the refusal cases three 4096-byte writes are
    // offered, but only the 10000 bytes before the refused one count.
    ASSERT_EQ(target.Taken(), c.Bytes);
    // Byte by byte against the pattern, so a repeated or shifted block shows even when the lengths
    // are right.
    for (int64_t i = 0; i < target.Taken(); ++i)
        ASSERT_EQ(target.Data[static_cast<size_t>(i)], PatternByte(i)) << "byte " << i;
    // A single drain, whether the run ended at the limit, on a cancel, on a fault or on a refusal.
    EXPECT_EQ(target.Drains, 1) << "the target is drained once, however the transfer ended";
}

// Checkpoints fall at 0 and after each taken write; a limit of 0 still makes one read and one
// zero-length write; a refused write adds no checkpoint; in
// ACancelComesBeforeAReadErrorAfterItsBlock the stop asked at checkpoint 3 (10000) comes after the
// short block and outranks the fault that came with it.
const TLoopCase kLoopCases[] = {
    {.Name = "TheLimitCutsTheLastBlock", .Limit = 10000, .End = TTransferEnd::teLimit, .Bytes = 10000,
     .Writes = {4096, 4096, 1808}, .Progress = {0, 4096, 8192, 10000}},
    {.Name = "LimitZeroReadsOneBlockAndTakesNone", .Limit = 0, .End = TTransferEnd::teLimit, .Bytes = 0,
     .Writes = {0}, .Progress = {0, 0}},
    {.Name = "CancelAfterTheSecondBlock", .Limit = 40000, .CancelFromCall = 2, .End = TTransferEnd::teCancelled,
     .Bytes = 8192, .Writes = {4096, 4096}, .Progress = {0, 4096, 8192}},
    {.Name = "CancelAtTheStartReadsNothing", .Limit = 40000, .CancelFromCall = 0, .End = TTransferEnd::teCancelled,
     .Bytes = 0, .Writes = {}, .Progress = {0}},
    {.Name = "CancelAtTheStartActsAfterTheFirstBlockInTheCopyContract", .Limit = 40000, .CancelFromCall = 0,
     .CancelAtStart = false, .End = TTransferEnd::teCancelled, .Bytes = 4096, .Writes = {4096},
     .Progress = {0, 4096}},
    {.Name = "CancelAtTheLimitIsStillACancel", .Limit = 8192, .CancelFromCall = 2, .End = TTransferEnd::teCancelled,
     .Bytes = 8192, .Writes = {4096, 4096}, .Progress = {0, 4096, 8192}},
    {.Name = "ReadErrorInsideABlock", .FailAt = 10000, .End = TTransferEnd::teSourceFailed, .Bytes = 10000,
     .Writes = {4096, 4096, 1808}, .Progress = {0, 4096, 8192, 10000}, .AtByte = 10000},
    {.Name = "ReadErrorOnABlockBoundary", .FailAt = 8192, .End = TTransferEnd::teSourceFailed, .Bytes = 8192,
     .Writes = {4096, 4096}, .Progress = {0, 4096, 8192}, .AtByte = 8192},
    {.Name = "ReadErrorAtTheFirstByte", .FailAt = 0, .End = TTransferEnd::teSourceFailed, .Bytes = 0, .Writes = {},
     .Progress = {0}, .AtByte = 0},
    {.Name = "TheLimitComesBeforeALaterReadError", .Limit = 8192, .FailAt = 10000, .End = TTransferEnd::teLimit,
     .Bytes = 8192, .Writes = {4096, 4096}, .Progress = {0, 4096, 8192}},
    {.Name = "ACancelComesBeforeAReadErrorAfterItsBlock", .FailAt = 10000, .CancelFromCall = 3,
     .End = TTransferEnd::teCancelled, .Bytes = 10000, .Writes = {4096, 4096, 1808},
     .Progress = {0, 4096, 8192, 10000}},
    {.Name = "TargetRefusesInsideABlock", .RefuseAt = 10000, .End = TTransferEnd::teTargetRefused, .Bytes = 10000,
     .Writes = {4096, 4096, 4096}, .Progress = {0, 4096, 8192}, .AtByte = 10000},
    {.Name = "TargetRefusesOnABlockBoundary", .RefuseAt = 8192, .End = TTransferEnd::teTargetRefused,
     .Bytes = 8192, .Writes = {4096, 4096, 4096}, .Progress = {0, 4096, 8192}, .AtByte = 8192},
};

INSTANTIATE_TEST_SUITE_P(Contract, TransferLoopCases,
                         ::testing::Combine(::testing::ValuesIn(kLoopCases), ::testing::Bool()),
                         [](const auto& info) {
                             // The case name plus the mode, so each of the 26 instances has its
                             // own name.
                             return std::string(std::get<0>(info.param).Name) +
                                    (std::get<1>(info.param) ? "_ReadAhead" : "_Direct");
                         });

// A target that holds bytes back and fails or finds a difference when they
// go out.
class THoldingTarget : public TRecordingTarget {
public:
    // Returned by Drain, so each case chooses a failure or a difference and the byte it names.
    TStep DrainResult;
    TStep Drain() override
    {
        // The base Drain still runs, so its drain count is kept.
        TRecordingTarget::Drain();
        return DrainResult;
    }
};

// A failed drain turns only a limit ending into a refusal; a difference also outranks a read
// error, but neither outranks a cancel.
TEST(TransferLoopDrain, WhatATargetHeldBackDecidesOnlyAnEndingThatWentWell)
{
    struct TCase {
        const char* Name;
        int64_t Limit;
        int64_t FailAt;
        int CancelFromCall;
        TStepStop DrainStop;
        TTransferEnd Expected;
    } cases[] = {
        {"FailedDrainAtTheLimit", 8192, -1, -1, TStepStop::ssFault, TTransferEnd::teTargetRefused},
        {"FailedDrainAfterACancel", 8192, -1, 1, TStepStop::ssFault, TTransferEnd::teCancelled},
        {"FailedDrainAfterAReadError", -1, 5000, -1, TStepStop::ssFault, TTransferEnd::teSourceFailed},
        {"DifferenceBeforeAReadError", -1, 5000, -1, TStepStop::ssDifference, TTransferEnd::teDifference},
        {"DifferenceAfterACancel", 8192, -1, 1, TStepStop::ssDifference, TTransferEnd::teCancelled},
    };
    for (const auto& c : cases) {
        TFailingPattern source(c.FailAt);
        THoldingTarget target;
        // The drain names byte 4000, which the result must carry whenever the drain decided how
        // the run ended.
        target.DrainResult = {0, c.DrainStop, c.DrainStop == TStepStop::ssFault ? EIO : 0, 4000};
        int calls = 0;
        // The || short-circuit counts checkpoints only when a cancel is set; with 1, the first
        // call returns false and the second true.
        TRunContext run([&](int64_t, int64_t) { return c.CancelFromCall >= 0 && calls++ >= c.CancelFromCall; });
        TTransferOptions options;
        options.BlockBytes = kBlock;
        options.LimitBytes = c.Limit;
        const TTransferResult result = RunTransfer(source, target, options, run);
        EXPECT_EQ(result.End, c.Expected) << c.Name;
        // AtByte is checked only where the drain decided the ending; other endings keep their own
        // byte.
        if (result.End == TTransferEnd::teTargetRefused || result.End == TTransferEnd::teDifference) {
            EXPECT_EQ(result.AtByte, 4000) << c.Name;
        }
    }
}

TEST(TransferLoopDrain, AnErrorRaisedMidwayStillDrainsTheTargetAndPassesThrough)
{
    TPatternSource source(FillPattern, false);
    TRecordingTarget target;
    // The third write throws, so exactly two blocks reach the target first.
    target.BeforeWrite = [](size_t index) {
        if (index == 2)
            throw EKivError("Data error");
    };
    TRunContext run([](int64_t, int64_t) { return false; });
    TTransferOptions options;
    options.BlockBytes = kBlock;
    std::string error;
    try {
        RunTransfer(source, target, options, run);
    } catch (const EKivError& e) {
        error = e.what();
    }
    // The exception passes out of RunTransfer with its message unchanged.
    EXPECT_EQ(error, "Data error");
    EXPECT_EQ(target.Taken(), 2 * int64_t{kBlock});
    EXPECT_EQ(target.Drains, 1);
}

TEST(TransferLoopSources, ARepeatedBlockIsGivenAsItIsAndAGeneratorThatFailsIsAFault)
{
    std::vector<char> block(kBlock);
    FillPattern(block.data(), block.size(), 0);
    // Built over a caller's block, which is given out again for every read.
    TPatternSource repeated(block.data(), block.size());
    TRecordingTarget target;
    TRunContext run([](int64_t, int64_t) { return false; });
    TTransferOptions options;
    options.BlockBytes = kBlock;
    // 3 * 4096 - 100 = 12188, so the last write is cut to 3996 bytes, within the block.
    options.LimitBytes = 3 * kBlock - 100;
    EXPECT_EQ(RunTransfer(repeated, target, options, run).End, TTransferEnd::teLimit);
    ASSERT_EQ(target.Taken(), options.LimitBytes);
    for (size_t i = 0; i < target.Data.size(); ++i)
        ASSERT_EQ(target.Data[i], block[i % kBlock]) << "byte " << i;
    char scratch[16];
    // The step points into the caller's own block rather than a copy in scratch.
    EXPECT_EQ(repeated.Read(scratch, sizeof scratch).Data, block.data()) << "not copied";

    int calls = 0;
    // Succeeds on calls 1 and 2 and fails on the third, so 8192 bytes are taken and the fault is
    // named at byte 8192 with no errno (Error 0).
    TPatternSource generator([&](char*, size_t, int64_t) { return ++calls < 3; }, false);
    TRecordingTarget second;
    const TTransferResult result = RunTransfer(generator, second, options, run);
    EXPECT_EQ(result.End, TTransferEnd::teSourceFailed);
    EXPECT_EQ(result.Error, 0);
    EXPECT_EQ(result.AtByte, 2 * int64_t{kBlock});
    EXPECT_EQ(second.Taken(), 2 * int64_t{kBlock});
    EXPECT_FALSE(generator.ReadAheadAllowed()) << "an application's generator is called once per write";
}

} // namespace
