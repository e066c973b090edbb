// The drive list is where the user picks the drive to overwrite. A fixed or
// system disk in it, a letter A or B, a rounded-up size or a lost label could
// make the wrong drive look like the card.
#include "platform/DriveTable.h"
#include "storage/KivGeneral.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sys/stat.h>
#include <sys/sysmacros.h>

using namespace testsupport;

namespace {

TEST(RemovableDriveList, ListsRemovableAndUnknownDrivesFromCToZ)
{
    TTempDir dir;
    auto volume = [&](char letter, const std::string& options) {
        return std::string(1, letter) + "=" + (dir / (std::string(1, letter) + ".img")) + "," + options + ";";
    };
    TScopedEnv env("DRIVEWRIGHT_DRIVES",
                   volume('Z', "size=1K") + volume('A', "size=1M,label=FLOPPY") + volume('B', "size=1M") +
                       volume('C', "size=2M,type=fixed") + volume('D', "size=512,label=TINY") +
                       volume('E', "size=1G,type=unknown") + volume('F', "size=1M,type=cdrom") +
                       volume('G', "size=1M,type=remote") + volume('H', "size=1M,type=ramdisk") +
                       volume('I', "size=7680M,label=PHOTOS") + volume('K', "size=3M,label=MY CARD 2"));
    const std::vector<std::string> expected = {
        "D: [512 bytes] TINY", "E: [1 GB]", "I: [7 GB] PHOTOS", "K: [3 MB] MY CARD 2", "Z: [1 KB]",
    };
    const auto items = RemovableDriveListItems();
    EXPECT_EQ(items, expected);
    for (const auto& item : items)
        EXPECT_GT(GetDrivePartitionLength(DriveLetterOfItem(item)), 0) << item;
}

TEST(RemovableDriveList, IsEmptyWithoutRemovableDrives)
{
    TTempDir dir;
    TScopedEnv env("DRIVEWRIGHT_DRIVES", "C=" + (dir / "c.img") + ",size=1M,type=fixed");
    EXPECT_TRUE(RemovableDriveListItems().empty());
    TScopedEnv none("DRIVEWRIGHT_DRIVES", "");
    EXPECT_TRUE(RemovableDriveListItems().empty());
}

TEST(RemovableDriveList, ItemTextAndItsLetter)
{
    EXPECT_EQ(DriveListItemText('E', (uint64_t{15} << 29), "PHOTOS"), "E: [7 GB] PHOTOS");
    EXPECT_EQ(DriveListItemText('F', 0, ""), "F: [0 bytes]");
    EXPECT_EQ(DriveLetterOfItem("E: [7 GB] PHOTOS"), 'E');
    EXPECT_EQ(DriveLetterOfItem(""), '\0');
}

// The disk of the running system stays out of the list whatever type the
// table gives it. A loop device poses as that disk through a mountinfo that
// mounts it at "/".
TEST(RemovableDriveList, NeverOffersTheSystemDisk)
{
    DW_REQUIRE_ROOT();
    TTempDir dir;
    WriteFileBytes(dir / "disk.img", std::vector<uint8_t>(1 << 20, 0));
    TLoopDevice loop(dir / "disk.img");
    struct stat st {};
    ASSERT_EQ(::stat(loop.Device().c_str(), &st), 0);
    {
        std::ofstream mountInfo(dir / "mountinfo");
        mountInfo << "25 1 " << major(st.st_rdev) << ":" << minor(st.st_rdev)
                  << " / / rw,relatime shared:1 - ext4 " << loop.Device() << " rw\n";
    }
    platform::TSystemPaths paths;
    paths.MountInfo = dir / "mountinfo";
    paths.Swaps = dir / "no-swaps";
    for (const std::string type : {"removable", "unknown"}) {
        const auto table = platform::ParseDriveTable("E=" + loop.Device() + ",type=" + type +
                                                        ";F=" + (dir / "card.img") + ",size=1M",
                                                    paths);
        EXPECT_EQ(RemovableDriveListItems(table), std::vector<std::string>{"F: [1 MB]"}) << type;
    }
}

// A choice is checked again once the user has said Yes: a drive that went,
// or a letter that now belongs to another medium, must stop the operation
// before anything is written.
TEST(DriveChoice, StandsOnlyWhileItsLetterHoldsTheSameMedium)
{
    TTempDir dir;
    const std::string card = dir / "card.img", other = dir / "other.img";
    TScopedEnv env("DRIVEWRIGHT_DRIVES", "E=" + card + ",size=1M;F=" + other + ",size=2M");
    const auto entries = RemovableDriveListEntries();
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].Text, "E: [1 MB]");
    const TDriveChoice chosen{'E', entries[0].Identity};
    EXPECT_EQ(DriveChoiceProblem(chosen), std::nullopt);
    EXPECT_EQ(DriveChoiceProblem({'e', entries[0].Identity}), std::nullopt) << "the frame's letters are lower case";

    struct TCase {
        const char* Name;
        std::string Drives;
    } cases[] = {
        {"gone", "F=" + other + ",size=2M"},
        {"its letter moved", "E=" + other + ",size=2M;F=" + card + ",size=1M"},
        {"replaced by another medium", "E=" + card + ",size=4M"},
        {"no drives at all", ""},
    };
    for (const auto& c : cases) {
        TScopedEnv changed("DRIVEWRIGHT_DRIVES", c.Drives);
        const auto problem = DriveChoiceProblem(chosen);
        ASSERT_TRUE(problem) << c.Name;
        EXPECT_EQ(*problem, "The selected drive E: is no longer there: it was removed or replaced after it was "
                            "chosen.\r\n\r\nNothing has been written. Please check the drive and select it again.")
            << c.Name;
    }
}

} // namespace
