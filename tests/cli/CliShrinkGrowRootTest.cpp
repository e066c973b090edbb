// A shrunk whole-card backup must fit a smaller card and still be the same
// system: guards against a file system cut shorter than its data, a table
// entry left pointing past the image's end, a compressed shrink that differs
// from the raw one, and a grow that leaves the file system at its old size.
#include "cli/CliSupport.h"
#include "support/OsCard.h"

#include <gtest/gtest.h>

#include <filesystem>

using namespace testsupport;

namespace {

constexpr int64_t kMiB = 1 << 20;

// The ext file system's length on a partition, from dumpe2fs.
int64_t ExtBytes(const std::string& partition)
{
    std::string out;
    RunCommand("dumpe2fs -h '" + partition + "' 2>/dev/null", &out);
    const auto field = [&](const std::string& name) {
        const auto at = out.find(name + ":");
        return at == std::string::npos ? 0 : std::atoll(out.c_str() + at + name.size() + 1);
    };
    return field("Block count") * field("Block size");
}

// Every check a user's tools would run on a written card.
void ExpectCardClean(const TOsCard& source, const std::string& backing)
{
    std::string out;
    EXPECT_EQ(RunCommand("sfdisk --verify '" + backing + "' 2>&1", &out), 0) << out;
    TLoopDevice card(backing, true);
    EXPECT_EQ(RunCommand("fsck.vfat -n '" + card.Partition(1) + "' 2>&1", &out), 0) << out;
    EXPECT_EQ(RunCommand("e2fsck -fn '" + card.Partition(2) + "' 2>&1", &out), 0) << out;
    EXPECT_EQ(source.FilesProblem(card.Device()), "");
}

TEST(CliShrinkGrow, ShrunkBackupFitsAHalfSizeCardAndGrowsOnALargerOne)
{
    DW_REQUIRE_ROOT();
    TTempDir dir;
    TOsCard card(dir.Path(), {.CardBytes = 1024 * kMiB, .BootBytes = 64 * kMiB, .RootFileBytes = 100 * kMiB});
    const std::string env = "DRIVEWRIGHT_DRIVES=" + ShellQuote(card.Drives('E'));
    const auto before = ReadFileBytes(card.Device());

    const std::string raw = dir / "shrunk.img";
    TCliRun run = RunCli("backup E:+ " + ShellQuote(raw) + " --shrink --yes --quiet", "", env);
    ASSERT_EQ(run.Status, 0) << run.Output;
    EXPECT_NE(run.Output.find("The image was shrunk to"), std::string::npos) << run.Output;
    const auto rawSize = static_cast<int64_t>(std::filesystem::file_size(raw));
    EXPECT_LT(rawSize, 512 * kMiB);
    EXPECT_GT(rawSize, 165 * kMiB) << "the boot partition and 100 MiB of root data";
    EXPECT_TRUE(ReadFileBytes(card.Device()) == before) << "the card is only read";

    // Compressed: shrunk the same way (e2fsck and resize2fs stamp their times, so not byte for byte).
    const std::string gz = dir / "shrunk.img.gz";
    run = RunCli("backup E:+ " + ShellQuote(gz) + " --shrink --yes --quiet", "", env);
    ASSERT_EQ(run.Status, 0) << run.Output;
    std::string unpacked;
    RunCommand("gzip -dc '" + gz + "' | wc -c", &unpacked);
    EXPECT_EQ(std::atoll(unpacked.c_str()), rawSize);
    for (const auto& entry : std::filesystem::directory_iterator(dir.Path()))
        EXPECT_EQ(entry.path().filename().string().find(".raw-"), std::string::npos) << "temporary file left";

    // The compressed one onto a card of half the size.
    const std::string half = dir / "half.img";
    WriteFileBytes(half, {});
    std::filesystem::resize_file(half, 512 * kMiB);
    {
        TLoopDevice target(half);
        run = RunCli("restore " + ShellQuote(gz) + " G: --yes --quiet", "",
                     "DRIVEWRIGHT_DRIVES=" + ShellQuote("G=" + target.Device()));
        ASSERT_EQ(run.Status, 0) << run.Output;
    }
    ExpectCardClean(card, half);

    // The raw one onto a card of twice the size that already holds partitions, grown to its end.
    const std::string twice = dir / "twice.img";
    ASSERT_EQ(RunCommand("cp '" + raw + "' '" + twice + "' && truncate -s 2G '" + twice + "'"), 0);
    {
        TLoopDevice target(twice, true);
        run = RunCli("restore " + ShellQuote(raw) + " H:+ --grow --yes --quiet", "",
                     "DRIVEWRIGHT_DRIVES=" + ShellQuote("H=" + target.Partition(1) + ";I=" + target.Partition(2)));
        ASSERT_EQ(run.Status, 0) << run.Output;
    }
    ExpectCardClean(card, twice);
    TLoopDevice grown(twice, true);
    EXPECT_GE(ExtBytes(grown.Partition(2)), 2048 * kMiB - 65 * kMiB - kMiB) << "the root file system fills the card";
}

TEST(CliShrinkGrow, OnlyAWholeCardShrinksAndAnotherLastPartitionIsKeptWhole)
{
    DW_REQUIRE_ROOT();
    TTempDir dir;
    TOsCard card(dir.Path(), {});
    const std::string env = "DRIVEWRIGHT_DRIVES=" + ShellQuote(card.Drives('E'));
    TCliRun run = RunCli("backup E: " + ShellQuote(dir / "volume.img") + " --shrink --yes --quiet", "", env);
    EXPECT_EQ(run.Status, 2) << run.Output;
    EXPECT_NE(run.Output.find("E:+"), std::string::npos) << run.Output;

    // A compressed shrink needs room for the raw card beside the image: refused up front.
    const std::string small = dir / "small";
    std::filesystem::create_directories(small);
    ASSERT_EQ(RunCommand("mount -t tmpfs -o size=16m tmpfs '" + small + "'"), 0);
    run = RunCli("backup E:+ " + ShellQuote(small + "/card.img.gz") + " --shrink --yes --quiet", "", env);
    RunCommand("umount '" + small + "'");
    EXPECT_EQ(run.Status, 2) << run.Output;
    EXPECT_NE(run.Output.find("Not enough free space to shrink the compressed backup"), std::string::npos)
        << run.Output;

    // A FAT last partition.
    ASSERT_EQ(RunCommand("mkfs.vfat '" + card.Partition(2) + "' >/dev/null 2>&1"), 0);
    run = RunCli("backup E:+ " + ShellQuote(dir / "whole.img") + " --shrink --yes --quiet", "", env);
    EXPECT_EQ(run.Status, 0) << run.Output;
    EXPECT_NE(run.Output.find("backed up whole, not shrunk: its last partition holds no ext2/3/4 file system"),
              std::string::npos)
        << run.Output;
    EXPECT_TRUE(ReadFileBytes(dir / "whole.img") == ReadFileBytes(card.Device()));
}

} // namespace
