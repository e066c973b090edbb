// Limit to real size on counterfeit cards that are real block devices
// (faultfs under a loop device that shows partitions). The faults guarded
// against: a partition that reaches past what the card stores (files there
// are lost), a file system its own check tool rejects, files that do not read
// back, and a refusal that comes after the card was written.
#include "ProbeFixtures.h"

#include "cli/CliSupport.h"
#include "platform/File.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <fcntl.h>
#include <regex>
#include <sys/stat.h>
#include <unistd.h>

using namespace probetest;
using namespace testsupport;
using platform::TFakeMode;

namespace {

class LimitTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        DW_REQUIRE_ROOT();
        DW_REQUIRE_FAULTFS();
    }
};

constexpr int64_t k4MiB = 4 * kMiB;

// Where sfdisk says partition 1 of a dos table lies, in bytes.
struct TDumpedPartition {
    bool Dos = false;
    int64_t StartBytes = -1;
    int64_t EndBytes = -1;
    std::string Type;
};

TDumpedPartition DumpPartitionTable(const std::string& device)
{
    std::string dump;
    RunCommand("sfdisk --dump '" + device + "' 2>&1", &dump);
    TDumpedPartition found;
    found.Dos = dump.find("label: dos") != std::string::npos;
    std::smatch match;
    if (std::regex_search(dump, match, std::regex(R"(start=\s*(\d+), size=\s*(\d+), type=(\w+))"))) {
        found.StartBytes = std::stoll(match[1]) * 512;
        found.EndBytes = found.StartBytes + std::stoll(match[2]) * 512;
        found.Type = match[3];
    }
    return found;
}

// Fills a new file on the mounted file system until it is full, then
// unmounts and mounts it again (nothing comes from the cache) and reads it
// back: true when every byte came back.
bool FillsAndReadsBack(const std::string& partition, const std::string& mountPoint, int64_t& bytesWritten)
{
    const auto chunk = PatternBytes(static_cast<size_t>(kMiB), 77);
    bytesWritten = 0;
    {
        TMount mount(partition, mountPoint);
        const int fd = ::open((mountPoint + "/fill").c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
        if (fd < 0)
            return false;
        for (;;) {
            const ssize_t wrote = ::write(fd, chunk.data(), chunk.size());
            if (wrote <= 0)
                break;
            bytesWritten += wrote;
        }
        const bool synced = ::fsync(fd) == 0;
        ::close(fd);
        if (!synced || bytesWritten < 8 * kMiB)
            return false;
    }
    TMount mount(partition, mountPoint);
    const auto back = ReadFileBytes(mountPoint + "/fill");
    if (static_cast<int64_t>(back.size()) != bytesWritten)
        return false;
    for (size_t at = 0; at < back.size(); at += chunk.size())
        if (!std::equal(back.begin() + static_cast<ptrdiff_t>(at),
                        back.begin() + static_cast<ptrdiff_t>(std::min(back.size(), at + chunk.size())), chunk.begin()))
            return false;
    return true;
}

struct TLimitCase {
    const char* Name;
    TFaultFsOptions Card;
    const char* Fs;
    const char* Label;
    const char* Type;  // the MBR partition type sfdisk shows
    const char* Check; // the file system's own check tool, read-only
};

class LimitsTheCard : public LimitTest, public ::testing::WithParamInterface<TLimitCase> {};

TEST_P(LimitsTheCard, ToAPartitionBelowItsRealSizeThatPassesItsCheck)
{
    const TLimitCase& c = GetParam();
    TProbeCard card(c.Card, true);
    const int64_t realBytes = c.Card.RealBytes;
    const int64_t endBytes = realBytes / k4MiB * k4MiB;

    const auto run = RunCliSplit(std::string("fix E --fs ") + c.Fs + " --label '" + c.Label + "' --yes --quiet", "",
                                 card.Env());
    ASSERT_EQ(run.Status, 0) << run.Stdout << run.Stderr;
    EXPECT_NE(run.Stdout.find("Real capacity: " + std::to_string(realBytes) + " bytes"), std::string::npos)
        << run.Stdout;
    // The question (on stderr) names the disk, its claimed and its real size.
    const size_t asked = run.Stderr.find("Limiting drive E:");
    ASSERT_NE(asked, std::string::npos) << run.Stderr;
    const std::string question = run.Stderr.substr(asked);
    for (const std::string& part : {"disk, " + card.Loop.Device(), "Claimed size: " + std::to_string(c.Card.SizeBytes),
                                    "Real size: " + std::to_string(realBytes)})
        EXPECT_NE(question.find(part), std::string::npos) << part << "\n" << run.Stderr;
    EXPECT_NE(run.Stdout.find("Partition table: MBR, one partition from 4194304 bytes to " + std::to_string(endBytes) +
                              " bytes"),
              std::string::npos)
        << run.Stdout;

    const TDumpedPartition table = DumpPartitionTable(card.Loop.Device());
    EXPECT_TRUE(table.Dos);
    EXPECT_EQ(table.StartBytes, k4MiB);
    EXPECT_EQ(table.EndBytes, endBytes);
    EXPECT_LE(table.EndBytes, realBytes);
    EXPECT_EQ(table.Type, c.Type);

    std::string check;
    EXPECT_EQ(RunCommand(std::string(c.Check) + " '" + card.Loop.Partition(1) + "' 2>&1", &check), 0) << check;
    std::string label;
    RunCommand("blkid -p -s LABEL -o value '" + card.Loop.Partition(1) + "'", &label);
    EXPECT_EQ(label, std::string(c.Label) + "\n");

    if (std::string(c.Fs) == "ext4") {
        TTempDir mountPoint;
        int64_t written = 0;
        EXPECT_TRUE(FillsAndReadsBack(card.Loop.Partition(1), mountPoint.Path(), written))
            << written << " bytes written";
        EXPECT_GT(written, (endBytes - k4MiB) * 3 / 4) << "the file system does not span the partition";
        EXPECT_EQ(RunCommand(std::string(c.Check) + " '" + card.Loop.Partition(1) + "' >/dev/null 2>&1"), 0);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Fakes, LimitsTheCard,
    ::testing::Values(
        TLimitCase{"Fat32OnAWrappingFake",
                   {.SizeBytes = 256 * kMiB, .RealBytes = 100 * kMiB + 1536, .Fake = TFakeMode::fmWrap},
                   "vfat", "FAKE CARD", "c", "fsck.vfat -n"},
        TLimitCase{"ExfatOnAFakeThatLosesWrites",
                   {.SizeBytes = 128 * kMiB, .RealBytes = 61 * kMiB + 512, .LoseWrites = true},
                   "exfat", "Größe echt", "7", "fsck.exfat -n"},
        TLimitCase{"Ext4OnAFakeThatReturnsZeros",
                   {.SizeBytes = 128 * kMiB, .RealBytes = 72 * kMiB - 512, .Fake = TFakeMode::fmZeros},
                   "ext4", "real-size", "83", "e2fsck -fn"}),
    [](const auto& info) { return std::string(info.param.Name); });

// --- refusals: nothing of the card is written ---

TFaultFsOptions SmallFake()
{
    return {.SizeBytes = 128 * kMiB, .RealBytes = 48 * kMiB + 512, .Fake = TFakeMode::fmWrap};
}

TEST_F(LimitTest, ASizeAboveTheRealOneIsRefusedAndTheDataKept)
{
    TProbeCard card(SmallFake(), true);
    const auto run = RunCliSplit("fix E --fs ext4 --size " + std::to_string(64 * kMiB) + " --yes --quiet", "",
                                 card.Env());
    EXPECT_EQ(run.Status, 2) << run.Stdout << run.Stderr;
    EXPECT_NE(run.Stderr.find("is above the real capacity the probe found, " + std::to_string(48 * kMiB + 512)),
              std::string::npos)
        << run.Stderr;
    EXPECT_TRUE(card.Stored() == card.Backing);
}

TEST_F(LimitTest, ADiskWithABusyMountIsRefusedBeforeItIsWritten)
{
    TProbeCard card(SmallFake(), true);
    ASSERT_EQ(RunCliSplit("fix E --fs ext4 --yes --quiet", "", card.Env()).Status, 0);
    TTempDir mountPoint;
    {
        TMount mount(card.Loop.Partition(1), mountPoint.Path());
        WriteFileBytes(mountPoint / "photo.jpg", PatternBytes(4096, 3));
    }
    // Mounted read-only the file system writes nothing of its own, so any
    // change to the card is the command's.
    ASSERT_EQ(RunCommand("mount -o ro '" + card.Loop.Partition(1) + "' '" + mountPoint.Path() + "'"), 0);
    struct TUnmount {
        std::string Path;
        ~TUnmount() { RunCommand("umount '" + Path + "' 2>/dev/null"); }
    } unmount{mountPoint.Path()};
    const int busy = ::open((mountPoint / "photo.jpg").c_str(), O_RDONLY);
    ASSERT_GE(busy, 0);
    const auto before = card.Stored();

    const auto run = RunCliSplit("fix E --fs vfat --yes --quiet", "", card.Env());
    ::close(busy);
    EXPECT_EQ(run.Status, 2) << run.Stdout << run.Stderr;
    EXPECT_NE(run.Stderr.find("Drive E: is in use"), std::string::npos) << run.Stderr;
    std::string mounts;
    RunCommand("findmnt -n -o TARGET '" + card.Loop.Partition(1) + "'", &mounts);
    EXPECT_EQ(mounts, mountPoint.Path() + "\n") << "the busy mount was taken away";
    EXPECT_TRUE(card.Stored() == before);
}

// A disk the running system uses (here: its active swap) is never offered,
// and never written.
TEST_F(LimitTest, TheSystemsDiskIsRefusedBeforeItIsWritten)
{
    TTempDir dir;
    WriteFileBytes(dir / "disk", PatternBytes(static_cast<size_t>(64 * kMiB), 5));
    TLoopDevice loop(dir / "disk");
    ASSERT_EQ(RunCommand("mkswap '" + loop.Device() + "' >/dev/null 2>&1"), 0);
    if (RunCommand("swapon '" + loop.Device() + "' 2>/dev/null") != 0)
        GTEST_SKIP() << "swapon is not allowed here";
    const auto before = ReadFileBytes(dir / "disk");
    const auto run =
        RunCliSplit("fix E --fs ext4 --yes --quiet", "", "LC_ALL=C DRIVEWRIGHT_DRIVES='E=" + loop.Device() + "'");
    RunCommand("swapoff '" + loop.Device() + "'");
    EXPECT_EQ(run.Status, 2) << run.Stdout << run.Stderr;
    EXPECT_NE(run.Stderr.find("Drive E is not a removable drive"), std::string::npos) << run.Stderr;
    EXPECT_TRUE(ReadFileBytes(dir / "disk") == before);
}

} // namespace
