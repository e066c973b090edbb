// A card's speed measured on a real block device: faultfs moving its bytes
// at a set rate, behind a 1 MiB write cache, under a loop device. The faults:
// a class verdict that does not follow the card's real sustained write (the
// cache burst taken for it, or the time of the wrong bytes), and CSV rows that
// leave out or repeat part of the card or show speeds it never had.
#include "VerifyFixtures.h"

#include "cli/CliSupport.h"
#include "support/FaultFs.h"
#include "support/ScriptedHost.h"
#include "support/TestSupport.h"
#include "verify/VerifyJob.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <regex>
#include <sstream>

using namespace testsupport;
using namespace verifytest;

namespace {

constexpr int64_t kCardBytes = 8 * kMiB; // slices of 1 MiB

// Drive E: moving rate bytes per second after a burst of 1 MiB.
struct TSlowCard {
    explicit TSlowCard(int64_t rate)
        : Fs(TFaultFsOptions{.SizeBytes = kCardBytes, .RateBytes = rate, .BurstBytes = kMiB}), Loop(Fs.FilePath())
    {
        Drives.emplace(platform::kDrivesVariable, "E=" + Loop.Device());
    }
    std::string Env() const { return "LC_ALL=C DRIVEWRIGHT_DRIVES=" + ShellQuote("E=" + Loop.Device()); }

    TFaultFs Fs;
    TLoopDevice Loop;
    std::optional<TScopedEnv> Drives;
};

class SlowCard : public ::testing::Test {
protected:
    void SetUp() override
    {
        DW_REQUIRE_ROOT();
        DW_REQUIRE_FAULTFS();
    }
};

// A measured speed against the rate: the loop's own time, and other work
// on a busy machine (a stall of a few tens of milliseconds in a slice of a
// tenth of a second), only slow it.
void ExpectNearRate(double mbps, int64_t rate, const std::string& what)
{
    EXPECT_LE(mbps, rate / 1e6 * 1.03) << what;
    EXPECT_GE(mbps, rate / 1e6 * 0.40) << what;
}

// A completed run on a card moving rate bytes per second: its report's last
// line, and the host's record of it.
struct TSlowRun {
    std::string LastLine;
    TCardSpeed Speed;
    std::vector<std::shared_ptr<TProgressRecord>> Progress;
};

TSlowRun VerifySlowCard(int64_t rate, std::optional<std::chrono::milliseconds> appClassPhase = std::nullopt)
{
    TSlowCard card(rate);
    TScriptedHost host;
    host.Answer({mrOk});
    TSlowRun run;
    const TVerifyResult result = RunVerification(
        'E', true, [&](const std::string& line) { run.LastLine = line; }, &run.Speed, appClassPhase);
    EXPECT_EQ(result.Outcome, voCompleted);
    EXPECT_EQ(result.Verified, kCardBytes);
    run.Progress = host.Progress();
    return run;
}

// Each rate lies below the next threshold and at least half again above
// its own, so a stall on a busy machine (the slowest slice is the one the
// verdict takes) cannot change the verdict.
TEST_F(SlowCard, TheClassVerdictFollowsTheSustainedWrite)
{
    const std::pair<int64_t, const char*> cases[] = {
        {3800000, "meets Class 2, not Class 4, U1 or V6"},
        {28000000, "meets Class 10, U1 and V10, not U3 or V30"},
        {58000000, "meets Class 10, U3 and V30, not V60"},
    };
    static const std::regex classLine(R"(^Sustained write (\d+\.\d) MB/s \(minimum over the card\): (.*)$)");
    for (const auto& [rate, verdict] : cases) {
        SCOPED_TRACE(rate);
        const TSlowRun run = VerifySlowCard(rate);
        std::smatch match;
        ASSERT_TRUE(std::regex_match(run.LastLine, match, classLine)) << run.LastLine;
        EXPECT_EQ(match[2].str(), verdict);
        EXPECT_LE(std::stod(match[1].str()), rate / 1e6 * 1.03);
        // The line tells the slowest slice the run measured.
        EXPECT_EQ(match[1].str(), DecimalText(*SustainedWriteMBps(run.Speed.Write), 1, true));
    }
}

// The random test's operations cannot beat the rate (4 KiB each), and A1
// and A2 also need 10 MB/s sustained. Whether a card of 16 MB/s reaches
// A1's 1500 reads/s depends on what each operation costs the machine, so
// only what the rate decides is held against the verdict.
TEST_F(SlowCard, TheRandomTestFollowsTheCardsOperationsPerSecond)
{
    const std::pair<int64_t, std::vector<std::string>> cases[] = {
        {16000000, {"meets A1, not A2", "meets neither A1 nor A2"}}, // at most 3906 reads/s: never A2
        {6000000, {"meets neither A1 nor A2"}},                      // under 10 MB/s sustained
    };
    static const std::regex appLine(R"(^Random 4 KiB: (\d+) reads/s, (\d+) writes/s; with the sustained write: (.*)$)");
    for (const auto& [rate, verdicts] : cases) {
        SCOPED_TRACE(rate);
        const TSlowRun run = VerifySlowCard(rate, std::chrono::milliseconds(1500));
        std::smatch match;
        ASSERT_TRUE(std::regex_match(run.LastLine, match, appLine)) << run.LastLine;
        SCOPED_TRACE(run.LastLine);
        EXPECT_NE(std::find(verdicts.begin(), verdicts.end(), match[3].str()), verdicts.end());
        for (const int i : {1, 2}) {
            EXPECT_LE(std::stod(match[i].str()), rate / 4096.0 * 1.03);
            EXPECT_GT(std::stod(match[i].str()), 0);
        }
        ASSERT_EQ(run.Progress.size(), 3u); // the stages and the random test
        EXPECT_EQ(run.Progress[2]->Captions, std::vector<std::string>{"Random 4 KiB reads and writes"});
    }
}

TEST_F(SlowCard, TheCsvCoversTheCardOnceAtTheSpeedsItMoved)
{
    constexpr int64_t kRate = 8000000;
    TSlowCard card(kRate);
    TTempDir dir;
    const std::string csv = dir / "speed.csv";
    const std::string svg = dir / "speed.svg";
    const TCliRun run = RunCli("verify E --yes --quiet --csv " + ShellQuote(csv) + " --chart " + ShellQuote(svg), "",
                               card.Env());
    ASSERT_EQ(run.Status, 0) << run.Output;
    const auto bytes = ReadFileBytes(csv);
    const std::vector<std::string> rows = Lines(std::string(bytes.begin(), bytes.end()));
    ASSERT_EQ(rows.size(), 9u);
    EXPECT_EQ(rows[0], "offset_bytes,length_bytes,write_MBps,read_MBps");
    int64_t next = 0;
    std::vector<double> writes, reads;
    for (size_t i = 1; i < rows.size(); ++i) {
        SCOPED_TRACE(rows[i]);
        std::istringstream row(rows[i]);
        std::string offset, length, write, read;
        std::getline(row, offset, ',');
        std::getline(row, length, ',');
        std::getline(row, write, ',');
        std::getline(row, read, ',');
        EXPECT_EQ(std::stoll(offset), next);
        next += std::stoll(length);
        // The first slice holds the write burst, and the time each stage
        // takes to start.
        if (i > 1) {
            ExpectNearRate(std::stod(write), kRate, "write");
            ExpectNearRate(std::stod(read), kRate, "read");
            writes.push_back(std::stod(write));
            reads.push_back(std::stod(read));
        }
    }
    EXPECT_EQ(next, kCardBytes);
    // Most slices see no stall: the middle one moved at the rate.
    for (auto* speeds : {&writes, &reads}) {
        std::sort(speeds->begin(), speeds->end());
        EXPECT_GE((*speeds)[speeds->size() / 2], kRate / 1e6 * 0.85);
    }
    std::string lint;
    EXPECT_EQ(RunCommand("xmllint --noout " + ShellQuote(svg) + " 2>&1", &lint), 0) << lint;
}

} // namespace
