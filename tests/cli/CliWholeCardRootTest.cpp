// The whole card from the command line, on loop devices with partitions.
// Guards against a whole-card backup that is not the disk byte for byte, an
// image of a whole card going into a volume without a word, a whole-card
// write that unmounts some partitions and then finds another busy, and
// erase and verify stopping at the first partition's end.
#include "cli/CliSupport.h"
#include "storage/Formatting.h"
#include "support/OsCard.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

using namespace testsupport;

namespace {

// Hands the CLI this card's drive table, lettered from E, through DRIVEWRIGHT_DRIVES; each test
// passes it as the run's environment.
std::string DrivesEnv(const TOsCard& card)
{
    return "DRIVEWRIGHT_DRIVES=" + ShellQuote(card.Drives('E'));
}

TEST(CliWholeCard, DrivesListsItAfterItsVolumes)
{
    DW_REQUIRE_ROOT();
    TTempDir dir;
    TOsCard card(dir.Path(), {});
    const TCliSplitRun run = RunCliSplit("drives", "", DrivesEnv(card));
    ASSERT_EQ(run.Status, 0) << run.Stderr;
    const auto lines = Lines(run.Stdout);
    ASSERT_EQ(lines.size(), 3u) << run.Stdout;
    // rfind(prefix, 0) == 0 checks only that the line starts with the letter, size, label, tab and
    // partition path; anything after the path is not compared.
    EXPECT_EQ(lines[0].rfind("E: [16 MB] BOOT\t" + card.Partition(1), 0), 0u) << lines[0];
    EXPECT_EQ(lines[1].rfind("F: [79 MB] rootfs\t" + card.Partition(2), 0), 0u) << lines[1];
    // The whole-card entry comes after both volumes and is compared in full, device path included.
    EXPECT_EQ(lines[2], "E:+ [96 MB] whole card (2 partitions)\t" + card.Device());
}

TEST(CliWholeCard, BackupEqualsTheWholeDevice)
{
    DW_REQUIRE_ROOT();
    TTempDir dir;
    TOsCard card(dir.Path(), {});
    const auto device = ReadFileBytes(card.Device());
    // 96u << 20 is 96 MiB, 100663296 bytes, the length every backup below must match exactly.
    ASSERT_EQ(device.size(), 96u << 20);
    // Each spelling, and an older longer image file that must not keep its tail.
    for (const std::string drive : {"E:+", "F --whole-card", "e:+"}) {
        const std::string image = dir / "whole.img";
        // The old image is 100 MiB, 4 MiB longer than the device, so the comparison below passes
        // only if backup truncates the file rather than writing over its start.
        WriteFileBytes(image, PatternBytes(100 << 20, 9));
        // "F --whole-card" names the second volume yet must still back up the whole card, as the
        // "the whole card E:+" check requires.
        const TCliRun run = RunCli("backup " + drive + " " + ShellQuote(image) + " --yes --quiet", "", DrivesEnv(card));
        ASSERT_EQ(run.Status, 0) << drive << ": " << run.Output;
        EXPECT_NE(run.Output.find("the whole card E:+"), std::string::npos) << run.Output;
        EXPECT_TRUE(ReadFileBytes(image) == device) << drive;
    }
    // Not every command takes a whole card.
    const TCliRun probe = RunCli("probe E:+ --yes", "", DrivesEnv(card));
    // Status 2 is a refusal: probe does not accept E:+.
    EXPECT_EQ(probe.Status, 2) << probe.Output;
}

TEST(CliWholeCard, ImageOfAWholeCardIsRefusedForAVolumeUnlessAsked)
{
    DW_REQUIRE_ROOT();
    TTempDir dir;
    TOsCard card(dir.Path(), {});
    // The returned bytes are what must land on the card; the restore commands below read the same
    // image from os.img.
    const auto image = SmallOsImage(dir.Path(), 4 << 20);
    const auto before = ReadFileBytes(card.Device());

    // Alone, or beside another drive.
    WriteFileBytes(dir / "plain.img", std::vector<uint8_t>(8 << 20, 0x5A));
    // A plain loop device as G:, filled with 0x5A, checks that naming a second target does not
    // bypass the refusal and that G: stays untouched.
    TLoopDevice plain(dir / "plain.img");
    for (const std::string drives : {"E:", "E: G:"}) {
        const TCliRun refused = RunCli("restore " + ShellQuote(dir / "os.img") + " " + drives + " --yes --quiet", "",
                                       "DRIVEWRIGHT_DRIVES=" + ShellQuote(card.Drives('E') + ";G=" + plain.Device()));
        EXPECT_EQ(refused.Status, 2) << refused.Output;
        EXPECT_NE(refused.Output.find("whole card E:+"), std::string::npos) << refused.Output;
        EXPECT_NE(refused.Output.find("--into-volume"), std::string::npos) << refused.Output;
        // Each refused run must leave the card byte for byte as before, so the refusal comes
        // before any write.
        EXPECT_TRUE(ReadFileBytes(card.Device()) == before) << "nothing written";
        EXPECT_EQ(ReadFileBytes(plain.Device()), std::vector<uint8_t>(8 << 20, 0x5A));
    }

    const TCliRun asked =
        RunCli("restore " + ShellQuote(dir / "os.img") + " E: --into-volume --yes --quiet", "", DrivesEnv(card));
    ASSERT_EQ(asked.Status, 0) << asked.Output;
    const auto after = ReadFileBytes(card.Device());
    // With --into-volume the image goes into E:, which this comparison places at offset 1 MiB on
    // the device.
    EXPECT_TRUE(std::equal(image.begin(), image.end(), after.begin() + (1 << 20)));
    // The first MiB, before the volume, must be unchanged, so the card keeps its partition table.
    EXPECT_TRUE(std::equal(before.begin(), before.begin() + (1 << 20), after.begin())) << "the card's table stays";

    const TCliRun whole = RunCli("restore " + ShellQuote(dir / "os.img") + " E:+ --yes --quiet", "", DrivesEnv(card));
    ASSERT_EQ(whole.Status, 0) << whole.Output;
    // Restoring to E:+ writes the image from byte 0 of the device.
    EXPECT_TRUE(std::equal(image.begin(), image.end(), ReadFileBytes(card.Device()).begin()));
}

TEST(CliWholeCard, BusyPartitionRefusesTheCardAndUnmountsNothing)
{
    DW_REQUIRE_ROOT();
    TTempDir dir;
    TOsCard card(dir.Path(), {.BootIsExt4 = true});
    TMount boot(card.Partition(1), dir / "boot");
    TMount root(card.Partition(2), dir / "root");
    // Holding a file open on the mounted root partition keeps that partition busy while the CLI
    // tries to take the card.
    const int busy = ::open((dir / "root/etc/hostname").c_str(), O_RDONLY);
    ASSERT_GE(busy, 0);
    WriteFileBytes(dir / "new.img", PatternBytes(2 << 20, 3));
    const auto before = ReadFileBytes(card.Device());

    const TCliRun run = RunCli("restore " + ShellQuote(dir / "new.img") + " E:+ --yes --quiet", "", DrivesEnv(card));
    ::close(busy);
    EXPECT_EQ(run.Status, 1) << run.Output;
    // Boot must still be mounted: every partition has to be found free before any is unmounted.
    EXPECT_TRUE(boot.StillMounted()) << "a partition was unmounted before another was found busy";
    EXPECT_TRUE(root.StillMounted());
    EXPECT_TRUE(ReadFileBytes(card.Device()) == before);
}

TEST(CliWholeCard, EraseAndVerifyCoverTheWholeDisk)
{
    DW_REQUIRE_ROOT();
    TTempDir dir;
    TOsCard card(dir.Path(), {});
    {
        // The report never goes onto the card being overwritten, whichever volume holds it.
        TMount root(card.Partition(2), dir / "root");
        const TCliRun onCard =
            RunCli("verify E:+ --report " + ShellQuote(dir / "root/report.txt") + " --yes --quiet", "", DrivesEnv(card));
        EXPECT_EQ(onCard.Status, 2) << onCard.Output;
        // The report path is inside partition 2's mount, lettered F:, so the refusal names F:
        // although the target is E:+.
        EXPECT_NE(onCard.Output.find("it lies on drive F:"), std::string::npos) << onCard.Output;
    }
    const TCliRun verify = RunCli("verify E:+ --yes --quiet", "", DrivesEnv(card));
    EXPECT_EQ(verify.Status, 0) << verify.Output;
    EXPECT_NE(verify.Output.find("Verifying capacity of drive: E:+"), std::string::npos) << verify.Output;
    // A whole-card verify reports partition number 0 and a length of 96 MiB, the device's, not
    // partition 1's.
    EXPECT_NE(verify.Output.find("Partition number    : 0"), std::string::npos) << verify.Output;
    EXPECT_NE(verify.Output.find("Partition length    : " + UInt64ToText(96u << 20)), std::string::npos)
        << "the disk's length, not the partition's";

    const TCliRun slack = RunCli("erase E:+ --file-slack --yes --quiet", "", DrivesEnv(card));
    // --file-slack is refused for a whole card with status 2.
    EXPECT_EQ(slack.Status, 2) << slack.Output;
    const TCliRun erase = RunCli("erase E:+ --entire --method zeros --yes --quiet", "", DrivesEnv(card));
    ASSERT_EQ(erase.Status, 0) << erase.Output;
    const auto bytes = ReadFileBytes(card.Device());
    ASSERT_EQ(bytes.size(), 96u << 20);
    // Every one of the 96 MiB must be zero, so the erase did not stop at the first partition's
    // end.
    EXPECT_EQ(std::count(bytes.begin(), bytes.end(), 0), static_cast<std::ptrdiff_t>(bytes.size()));
}

} // namespace
