// The capacity probe on counterfeit and genuine cards that are real block
// devices (faultfs under a loop device). The faults guarded against: a real
// size off by a block or a whole wrap, a fake judged genuine because its write
// cache answered the read-back or because it wraps at a size that is no power
// of two, and above all a probe that keeps the data in name only: the bytes
// the card really stores are compared before and after every run, also after
// a cancel at several points.
#include "ProbeFixtures.h"

#include "support/ScriptedHost.h"
#include "verify/ProbeJob.h"

#include <gtest/gtest.h>

using namespace probetest;
using namespace testsupport;
using platform::TFakeMode;

namespace {

class ProbeTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        DW_REQUIRE_ROOT();
        DW_REQUIRE_FAULTFS();
    }
};

struct TRun {
    TProbeJobResult Result;
    std::vector<std::string> Lines;
    std::vector<std::string> Messages;
};

TRun Probe(bool destructive = false, int cancelAfterUpdates = -1)
{
    TScriptedHost host;
    host.Answer({mrYes, mrOk});
    host.CancelAfterUpdates(cancelAfterUpdates);
    TRun run;
    TProbeChoice choice;
    choice.Drive = {ListedDriveChoice('E').value_or(TDriveChoice{'E', {}}), {}};
    choice.Destructive = destructive;
    run.Result = RunProbeJob(host, choice, [&](const std::string& line) { run.Lines.push_back(line); });
    run.Messages = host.MessageTexts();
    return run;
}

bool HasLine(const std::vector<std::string>& lines, const std::string& line)
{
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

std::string Joined(const std::vector<std::string>& lines)
{
    std::string text;
    for (const auto& line : lines)
        text += line + "\n";
    return text;
}

// --- the real size, exactly, and the data kept ---

enum class TFake { Genuine, Wrap, Zeros, Lose };

struct TProbeCase {
    const char* Name;
    TFake Fake;
    int64_t ClaimedBytes;
    int64_t RealBytes;     // the real size; the claimed one for a genuine card
    int64_t CacheBytes = 0;
    bool Destructive = false;
};

TFaultFsOptions CardOf(const TProbeCase& c)
{
    TFaultFsOptions options{.SizeBytes = c.ClaimedBytes, .CacheBytes = c.CacheBytes};
    if (c.Fake != TFake::Genuine) {
        options.RealBytes = c.RealBytes;
        options.Fake = c.Fake == TFake::Zeros ? TFakeMode::fmZeros : TFakeMode::fmWrap;
        options.LoseWrites = c.Fake == TFake::Lose;
    }
    return options;
}

const char* VerdictOf(TFake fake)
{
    switch (fake) {
    case TFake::Genuine: return "genuine";
    case TFake::Wrap: return "fake, wraps at ";
    case TFake::Zeros: return "fake, returns zeros beyond ";
    case TFake::Lose: return "fake, loses writes beyond ";
    }
    return "";
}

class ProbeFinds : public ProbeTest, public ::testing::WithParamInterface<TProbeCase> {};

TEST_P(ProbeFinds, TheRealSizeToOneBlockAndKeepsTheData)
{
    const auto& c = GetParam();
    TProbeCard card(CardOf(c));
    const TRun run = Probe(c.Destructive);
    ASSERT_TRUE(run.Result.Probe) << Joined(run.Messages);
    const TProbeResult& probe = *run.Result.Probe;
    EXPECT_EQ(probe.RealBytes, c.RealBytes) << Joined(run.Lines);
    EXPECT_EQ(probe.ClaimedBytes, c.ClaimedBytes);
    EXPECT_EQ(run.Result.Outcome, c.Fake == TFake::Genuine ? TProbeOutcome::poGenuine : TProbeOutcome::poFake);
    EXPECT_TRUE(HasLine(run.Lines, "Real capacity: " + ProbeBytesText(c.RealBytes))) << Joined(run.Lines);
    const std::string verdict = std::string("Verdict: ") + VerdictOf(c.Fake) +
                                (c.Fake == TFake::Genuine ? "" : std::to_string(c.RealBytes) + " bytes");
    EXPECT_TRUE(HasLine(run.Lines, verdict)) << Joined(run.Lines);
    // A cache is found where the blocks turned bad once pushed out of it; a
    // genuine card or one that wraps at no power of two shows none, and the
    // largest is assumed.
    if (c.CacheBytes > 0 && c.Fake != TFake::Genuine && probe.Cache == TCacheFinding::cfFound) {
        EXPECT_GE(probe.CacheBytes, c.CacheBytes);
        EXPECT_LE(probe.CacheBytes, 2 * c.CacheBytes);
    } else if (c.CacheBytes > 0) {
        EXPECT_EQ(probe.Cache, TCacheFinding::cfAssumed);
        EXPECT_GE(probe.CacheBytes, c.CacheBytes);
    }
    EXPECT_EQ(run.Messages.back(), "Probe complete.");

    EXPECT_TRUE(UndoFiles(card.StateFolder()).empty()) << "the undo file is removed at the end";
    if (!c.Destructive)
        EXPECT_TRUE(card.Stored() == card.Backing) << "the probe changed what the card stores";
    else
        EXPECT_FALSE(card.Stored() == card.Backing) << "a destructive probe wrote its blocks";
}

constexpr int64_t k64M = 64 * kMiB;

INSTANTIATE_TEST_SUITE_P(
    Cards, ProbeFinds,
    ::testing::Values(
        // Wraps at a power of two, as cards that drop the high address bits do.
        TProbeCase{"WrapsAt16M", TFake::Wrap, k64M, 16 * kMiB},
        // Wraps at three powers of two: seen through the blocks that land on others.
        TProbeCase{"WrapsAt48M", TFake::Wrap, k64M, 48 * kMiB},
        // Wraps at a size that is no multiple of anything large: found by the search above the blocks.
        TProbeCase{"WrapsAt20MPlus512", TFake::Wrap, k64M, 20 * kMiB + 512},
        TProbeCase{"ZerosBeyond40M", TFake::Zeros, k64M, 40 * kMiB},
        TProbeCase{"LosesWritesBeyond24MPlus3Blocks", TFake::Lose, k64M, 24 * kMiB + 3 * 512},
        TProbeCase{"LosesWritesBeyondTheFirstBlock", TFake::Lose, k64M, 512},
        TProbeCase{"WrapsAt16MWithA2MCache", TFake::Wrap, k64M, 16 * kMiB, 2 * kMiB},
        TProbeCase{"ZerosBeyond40MWithA3MCache", TFake::Zeros, k64M, 40 * kMiB, 3 * kMiB},
        TProbeCase{"LosesWritesBeyond9MWithA1MCache", TFake::Lose, k64M, 9 * kMiB, 1 * kMiB},
        TProbeCase{"WrapsAt20MPlus512WithA1MCache", TFake::Wrap, k64M, 20 * kMiB + 512, 1 * kMiB},
        TProbeCase{"GenuineOddSize", TFake::Genuine, k64M - 3 * 512, k64M - 3 * 512},
        TProbeCase{"GenuineWithA2MCache", TFake::Genuine, 48 * kMiB, 48 * kMiB, 2 * kMiB},
        TProbeCase{"DestructiveWrapsAt20MPlus512", TFake::Wrap, k64M, 20 * kMiB + 512, 0, true},
        TProbeCase{"DestructiveZerosBeyond40MWithA1MCache", TFake::Zeros, k64M, 40 * kMiB, 1 * kMiB, true}),
    [](const auto& info) { return std::string(info.param.Name); });

// --- a cancel at any point puts every block back ---

TEST_F(ProbeTest, CancelAtAnyPointKeepsTheData)
{
    // A card that wraps at no power of two with a cache: every stage of the
    // probe runs, the cache found, the search above the blocks, the wrap measured.
    const TProbeCase c{"", TFake::Wrap, k64M, 20 * kMiB + 512, 1 * kMiB};
    int cancelled = 0;
    for (int updates : {0, 1, 2, 4, 8, 16, 32, 64}) {
        TProbeCard card(CardOf(c));
        const TRun run = Probe(false, updates);
        ASSERT_TRUE(run.Result.Outcome == TProbeOutcome::poCancelled || run.Result.Outcome == TProbeOutcome::poFake)
            << updates << ": " << Joined(run.Messages);
        if (run.Result.Outcome == TProbeOutcome::poCancelled) {
            ++cancelled;
            EXPECT_TRUE(HasLine(run.Lines, "Probe cancelled by user: no verdict")) << Joined(run.Lines);
            EXPECT_EQ(run.Messages.back(), "Probe cancelled.");
        }
        EXPECT_TRUE(card.Stored() == card.Backing) << "cancelled after " << updates << " updates";
        EXPECT_TRUE(UndoFiles(card.StateFolder()).empty()) << updates;
    }
    EXPECT_GE(cancelled, 6) << "the cancels fell after the end of the probe";
}

} // namespace
