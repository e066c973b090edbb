// A probe killed at any point (a power cut, kill -9) must leave the card's
// data recoverable: its undo file holds every block it overwrote, and the
// next probe of the card writes them back first. The faults guarded against:
// an undo file that misses blocks already written to the card, a write-back
// that is itself cut and cannot be finished, and a write-back that puts old
// data over what the user wrote to the card in between.
#include "ProbeFixtures.h"

#include "cli/CliSupport.h"
#include "platform/File.h"
#include "verify/ProbeUndo.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <functional>
#include <sys/stat.h>

using namespace probetest;
using namespace testsupport;

namespace {

class ProbeKillTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        DW_REQUIRE_ROOT();
        DW_REQUIRE_FAULTFS();
    }
};

// A card that wraps at a size that is no power of two, with a write cache: the
// probe goes through all its stages. Every transfer waits, so a kill lands in
// the stage it was meant for.
TFaultFsOptions SlowFake()
{
    return {.SizeBytes = 64 * kMiB, .RealBytes = 20 * kMiB + 512, .CacheBytes = kMiB, .DelayUs = 400};
}

int64_t FileBytes(const std::string& path)
{
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 ? st.st_size : -1;
}

// The undo file once it has its name (its header is on disk then).
std::string UndoPath(const TProbeCard& card)
{
    for (const auto& file : UndoFiles(card.StateFolder()))
        if (file.ends_with(".undo"))
            return card.StateFolder() + "/" + file;
    return {};
}

// True while the process runs (not yet ended, reaped or not).
bool Running(pid_t pid)
{
    char state = 0;
    FILE* stat = std::fopen(("/proc/" + std::to_string(pid) + "/stat").c_str(), "r");
    if (!stat)
        return false;
    const int read = std::fscanf(stat, "%*d %*s %c", &state);
    std::fclose(stat);
    return read == 1 && state != 'Z' && state != 'X';
}

// Starts a probe of the card (drive E:) and kills it once when() holds; true
// when it was killed while it ran.
bool ProbeKilledWhen(const std::function<bool()>& when)
{
    TTempDir dir;
    TCliProcess probe({"probe", "E", "--yes", "--quiet"}, dir / "output");
    if (probe.Pid() <= 0) {
        ADD_FAILURE() << "drivewright-cli did not start (is DW_CLI set?)";
        return false;
    }
    while (Running(probe.Pid()) && !when())
        ::usleep(200);
    probe.Signal(SIGKILL);
    const int status = probe.Wait();
    EXPECT_EQ(status, 128 + SIGKILL) << probe.Output();
    return status == 128 + SIGKILL;
}

struct TKillCase {
    const char* Name;
    // When to kill, from what the undo file shows.
    std::function<bool(const std::string& undoPath)> When;
};

class KilledProbe : public ProbeKillTest, public ::testing::WithParamInterface<TKillCase> {};

TEST_P(KilledProbe, IsWrittenBackByTheNextProbe)
{
    TProbeCard card(SlowFake());
    ASSERT_TRUE(ProbeKilledWhen([&] { return GetParam().When(UndoPath(card)); }));
    const std::string undo = UndoPath(card);
    ASSERT_FALSE(undo.empty()) << "a killed probe leaves its undo file";

    const auto run = RunCliSplit("probe E --yes --quiet", "", card.Env());
    EXPECT_EQ(run.Status, 3) << run.Stdout << run.Stderr;
    EXPECT_NE(run.Stdout.find("An interrupted probe's saved blocks were written back first: "), std::string::npos)
        << run.Stdout;
    EXPECT_NE(run.Stdout.find("Verdict: fake, wraps at " + std::to_string(20 * kMiB + 512) + " bytes"),
              std::string::npos)
        << run.Stdout;
    EXPECT_TRUE(card.Stored() == card.Backing) << "the card does not hold what it held before the first probe";
    EXPECT_TRUE(UndoFiles(card.StateFolder()).empty());
}

INSTANTIATE_TEST_SUITE_P(
    Points, KilledProbe,
    ::testing::Values(
        TKillCase{"AsSoonAsItsUndoFileExists", [](const std::string& path) { return !path.empty(); }},
        TKillCase{"AfterItsFirstBlocksWereSaved", [](const std::string& path) { return FileBytes(path) > 4096; }},
        TKillCase{"WhileItSearchesAboveTheBlocks", [](const std::string& path) { return FileBytes(path) > 60 * 1024; }},
        TKillCase{"WhileItWritesTheBlocksBack",
                  [](const std::string& path) {
                      if (path.empty())
                          return false;
                      try {
                          const auto undo = TProbeUndoFile::Open(path);
                          return undo && undo->Mark().has_value();
                      } catch (const std::exception&) {
                          return false;
                      }
                  }}),
    [](const auto& info) { return std::string(info.param.Name); });

// What the user wrote to the card after the kill is newer than the probe's
// saved blocks: they stay in their file, set aside, and nothing of them goes
// back onto the card.
TEST_F(ProbeKillTest, NewerDataIsNeverOverwrittenWithOld)
{
    TProbeCard card(SlowFake());
    ASSERT_TRUE(ProbeKilledWhen([&] { return FileBytes(UndoPath(card)) > 60 * 1024; }));
    ASSERT_FALSE(UndoPath(card).empty());

    // The card is formatted anew: every byte it stores is new.
    const auto fresh = PatternBytes(static_cast<size_t>(64 * kMiB), 4242);
    {
        platform::TFile device = platform::TFile::Open(card.Loop.Device(), platform::TAccess::acWrite,
                                                       platform::shRead | platform::shWrite,
                                                       platform::TDisposition::dpOpenExisting);
        ASSERT_TRUE(device.WriteAt(fresh.data(), fresh.size(), 0).Ok());
        ASSERT_TRUE(device.Flush());
    }
    // What the fake kept of it: the writes beyond its real size wrapped.
    const auto stored = card.Stored();

    const auto run = RunCliSplit("probe E --yes --quiet", "", card.Env());
    EXPECT_EQ(run.Status, 3) << run.Stdout << run.Stderr;
    EXPECT_NE(run.Stdout.find("An interrupted probe's saved blocks were not written back: block "), std::string::npos)
        << run.Stdout;
    EXPECT_NE(run.Stdout.find("holds new data. They are kept in " + card.StateFolder() + "/probe-"), std::string::npos)
        << run.Stdout;
    EXPECT_TRUE(card.Stored() == stored) << "the write-back put old data over new";
    const auto files = UndoFiles(card.StateFolder());
    ASSERT_EQ(files.size(), 1u);
    EXPECT_NE(files[0].find(".undo.kept-"), std::string::npos) << files[0];
}

} // namespace
