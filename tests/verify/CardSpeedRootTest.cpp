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
// on a busy machine, only slow it.
void ExpectNearRate(double mbps, int64_t rate, const std::string& what)
{
    EXPECT_LE(mbps, rate / 1e6 * 1.03) << what;
    EXPECT_GE(mbps, rate / 1e6 * 0.70) << what;
}

// Each rate lies below the next threshold and well above its own, so a
// busy machine cannot change the verdict.
TEST_F(SlowCard, TheClassVerdictFollowsTheSustainedWrite)
{
    const std::pair<int64_t, const char*> cases[] = {
        {3600000, "meets Class 2, not Class 4, U1 or V6"},
        {9000000, "meets Class 6 and V6, not Class 10, U1 or V10"},
        {25000000, "meets Class 10, U1 and V10, not U3 or V30"},
        {55000000, "meets Class 10, U3 and V30, not V60"},
    };
    static const std::regex classLine(R"(^Sustained write (\d+\.\d) MB/s \(minimum over the card\): (.*)$)");
    for (const auto& [rate, verdict] : cases) {
        SCOPED_TRACE(rate);
        TSlowCard card(rate);
        TScriptedHost host;
        host.Answer({mrOk});
        std::vector<std::string> lines;
        TCardSpeed speed;
        const TVerifyResult result =
            RunVerification('E', true, [&](const std::string& line) { lines.push_back(line); }, &speed);
        ASSERT_EQ(result.Outcome, voCompleted);
        ASSERT_EQ(result.Verified, kCardBytes);
        std::smatch match;
        ASSERT_TRUE(std::regex_match(lines.back(), match, classLine)) << lines.back();
        EXPECT_EQ(match[2].str(), verdict);
        EXPECT_LE(std::stod(match[1].str()), rate / 1e6 * 1.03);
        // The line tells the slowest slice the run measured.
        EXPECT_EQ(match[1].str(), DecimalText(*SustainedWriteMBps(speed.Write), 1, true));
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
        }
    }
    EXPECT_EQ(next, kCardBytes);
    std::string lint;
    EXPECT_EQ(RunCommand("xmllint --noout " + ShellQuote(svg) + " 2>&1", &lint), 0) << lint;
}

} // namespace
