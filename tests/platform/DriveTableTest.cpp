// The drive table decides which device a letter writes to. A wrong letter, a
// system disk listed as removable, or a malformed DRIVEWRIGHT_DRIVES that
// silently falls back to the real drives could overwrite the wrong disk.
#include "platform/DriveTable.h"
#include "platform/OSError.h"
#include "platform/Sysfs.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sys/sysmacros.h>

using namespace testsupport;
namespace fs = std::filesystem;

namespace {

// Entries are split on ';' with blanks around it ignored, the text before '=' is the letter in
// either case, and options follow the path after commas.
TEST(DriveSpec, ParsesEntriesWithTheirOptions)
{
    TTempDir dir;
    WriteFileBytes(dir / "existing.img", PatternBytes(3000));
    WriteFileBytes(dir / "small.img", PatternBytes(1 << 20));
    // E has a label containing a space, F sets every option, G gives no options for an existing
    // 3000-byte file, and H claims 8 TiB for a 1 MiB file.
    const auto table = platform::ParseDriveTable(
        "e=" + (dir / "card.img") + ",size=64M,label=PHOTOS CARD ; F=" + (dir / "fake.img") +
        ",size=1G,real=64M,fake=zeros,type=fixed,mount=/mnt/x;G=" + (dir / "existing.img") + ";H=" +
        (dir / "small.img") + ",size=8T");
    ASSERT_EQ(table.Drives.size(), 4u);
    const auto* e = table.Find('E');
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(table.Find('e'), e);
    EXPECT_TRUE(e->Virtual);
    EXPECT_EQ(e->SizeBytes, 64 << 20);
    // Without real= the real size reads as -1.
    EXPECT_EQ(e->RealBytes, -1);
    EXPECT_EQ(e->Label.value_or("?"), "PHOTOS CARD");
    EXPECT_EQ(e->Type, platform::dtRemovable);
    EXPECT_FALSE(fs::exists(dir / "card.img")) << "made by the first write, not by listing";

    const auto* f = table.Find('F');
    // 1G is 1 << 30, or 1,073,741,824 bytes, which needs int64_t.
    EXPECT_EQ(f->SizeBytes, int64_t{1} << 30);
    EXPECT_EQ(f->RealBytes, 64 << 20);
    EXPECT_EQ(f->Fake, platform::TFakeMode::fmZeros);
    EXPECT_EQ(f->Type, platform::dtFixed);
    EXPECT_EQ(f->MountPoint, "/mnt/x");

    EXPECT_EQ(table.Find('G')->SizeBytes, 3000) << "the file's length by default";
    EXPECT_EQ(table.Find('H')->SizeBytes, int64_t{8} << 40);
    EXPECT_EQ(fs::file_size(dir / "small.img"), 1u << 20) << "a claimed size never grows the file";
    EXPECT_EQ(table.Find('I'), nullptr);
}

TEST(DriveSpec, MalformedEntriesAreNamedInTheError)
{
    TTempDir dir;
    const std::string img = dir / "x.img";
    // Each of these is refused: no '=', a two-character or digit letter, an empty path, E repeated
    // as e, a non-numeric or zero size, real= above size=, an unknown fake mode, fake= with no
    // real=, an unknown option or type, an option with no value, a missing file with no size=, and
    // a folder.
    const std::string cases[] = {
        "E",
        "EE=" + img + ",size=1M",
        "1=" + img + ",size=1M",
        "E=",
        "E=" + img + ",size=1M;e=" + img + ",size=1M",
        "E=" + img + ",size=abc",
        "E=" + img + ",size=0",
        "E=" + img + ",size=1M,real=2M",
        "E=" + img + ",size=1M,fake=maybe,real=1K",
        "E=" + img + ",size=1M,fake=zeros",
        "E=" + img + ",size=1M,colour=blue",
        "E=" + img + ",size=1M,type=floppy",
        "E=" + img + ",size",
        "E=" + (dir / "missing.img"),
        "E=" + dir.Path() + ",size=1M",
    };
    for (const auto& value : cases) {
        // bad is the text after the last ';'. For the repeated letter it is the second entry,
        // "e=<img>,size=1M", so the error must quote that one.
        const std::string bad = value.substr(value.rfind(';') == std::string::npos ? 0 : value.rfind(';') + 1);
        try {
            // A valid D entry precedes each case, so the error must name the bad entry rather than
            // merely the first one.
            platform::ParseDriveTable("D=" + (dir / "ok.img") + ",size=1K;" + value);
            ADD_FAILURE() << "accepted: " << value;
        } catch (const platform::EDriveConfigError& error) {
            const std::string message = error.what();
            EXPECT_NE(message.find("DRIVEWRIGHT_DRIVES"), std::string::npos) << message;
            EXPECT_NE(message.find("\"" + bad + "\""), std::string::npos) << message;
        }
    }
}

TEST(DriveSpec, MalformedVariableNeverFallsBackToSystemDrives)
{
    // "nonsense" holds no '=', so loading must throw instead of returning the system's drives.
    TScopedEnv drives("DRIVEWRIGHT_DRIVES", "nonsense");
    EXPECT_THROW(platform::LoadDriveTable(), platform::EDriveConfigError);
}

TEST(DriveSpec, EmptyVariableMeansNoDrives)
{
    // A set but empty variable gives an empty table, not an error.
    TScopedEnv drives("DRIVEWRIGHT_DRIVES", "");
    EXPECT_TRUE(platform::LoadDriveTable().Drives.empty());
}

TEST(DriveSpec, SizesTakeBinarySuffixes)
{
    EXPECT_EQ(platform::ParseSize("512"), 512);
    EXPECT_EQ(platform::ParseSize("4K"), 4096);
    EXPECT_EQ(platform::ParseSize("64M"), 64 << 20);
    EXPECT_EQ(platform::ParseSize("2G"), int64_t{2} << 30);
    EXPECT_EQ(platform::ParseSize("1T"), int64_t{1} << 40);
    EXPECT_FALSE(platform::ParseSize("1.5G"));
    EXPECT_FALSE(platform::ParseSize("-1"));
    // 9999999999 × 2^40 is about 1.1 × 10^22, beyond int64_t's 9.22 × 10^18, so the overflow is
    // refused.
    EXPECT_FALSE(platform::ParseSize("9999999999T"));
}

TEST(DriveLetters, KernelNamesSortNaturally)
{
    // Digit runs compare as numbers, so loop2 precedes loop10 and sda2 precedes sda10, while a
    // bare name such as sda comes before any name it prefixes.
    std::vector<std::string> names = {"sdb", "loop10", "sda10", "loop2", "sda2", "mmcblk0p1", "sda"};
    std::sort(names.begin(), names.end(), platform::NaturalLess);
    EXPECT_EQ(names, (std::vector<std::string>{"loop2", "loop10", "mmcblk0p1", "sda", "sda2", "sda10", "sdb"}));
}

// A small sysfs tree: sda (flagged removable but holding /) with two
// partitions, an SD card, a USB stick without partition table, an optical
// drive, an unbound and a bound loop device, and an empty fixed disk.
class FakeSysfs : public ::testing::Test {
protected:
    void SetUp() override
    {
        // sda reports removable "1", yet mountinfo puts / on its partition 8:1, which must make
        // its drives fixed.
        AddDisk("sda", "8:0", "1", 1000);
        AddPartition("sda", "sda1", "8:1", 400);
        AddPartition("sda", "sda2", "8:2", 600);
        // mmcblk0 reports removable "0", but the tests still expect its partition to be removable.
        AddDisk("mmcblk0", "179:0", "0", 15523840);
        AddPartition("mmcblk0", "mmcblk0p1", "179:1", 15515648);
        AddDisk("sdb", "8:16", "1", 2048);
        AddDisk("sr0", "11:0", "1", 0);
        AddDisk("loop0", "7:0", "0", 0);
        AddDisk("loop1", "7:1", "0", 4096);
        // loop1 has a loop/backing_file and counts as bound; loop0 has none and is left out.
        fs::create_directories(Dir / "sys/block/loop1/loop");
        Write(Dir / "sys/block/loop1/loop/backing_file", "/tmp/x.img");
        AddDisk("vdb", "254:16", "0", 0);
        // The first line puts / on 8:1 (sda1). The second gives the card's mount point with a
        // blank written as \040, which must decode to "/media/My Card".
        Write(Dir / "mountinfo", "27 1 8:1 / / rw,relatime - ext4 /dev/sda1 rw\n"
                                 "40 27 179:1 / /media/My\\040Card rw - vfat /dev/mmcblk0p1 rw\n");
        // The file holds only the header line, so no device is in use as swap.
        Write(Dir / "swaps", "Filename\tType\tSize\tUsed\tPriority\n");
        Paths.SysRoot = Dir / "sys";
        Paths.MountInfo = Dir / "mountinfo";
        Paths.Swaps = Dir / "swaps";
    }

    static void Write(const std::string& path, const std::string& text) { std::ofstream(path) << text; }

    // Each disk gets dev, removable and size files plus a sys/dev/block/<major:minor> link, so a
    // device number leads back to the disk's folder.
    void AddDisk(const std::string& name, const std::string& dev, const std::string& removable, int64_t sectors)
    {
        const std::string disk = Dir / ("sys/block/" + name);
        fs::create_directories(disk);
        Write(disk + "/dev", dev + "\n");
        Write(disk + "/removable", removable + "\n");
        Write(disk + "/size", std::to_string(sectors) + "\n");
        fs::create_directories(Dir / "sys/dev/block");
        fs::create_directory_symlink("../../block/" + name, Dir / ("sys/dev/block/" + dev));
    }

    // Partitions are folders inside their disk, marked by a partition file and carrying no
    // removable file of their own.
    void AddPartition(const std::string& disk, const std::string& name, const std::string& dev, int64_t sectors)
    {
        const std::string part = Dir / ("sys/block/" + disk + "/" + name);
        fs::create_directories(part);
        Write(part + "/dev", dev + "\n");
        Write(part + "/partition", "1\n");
        Write(part + "/size", std::to_string(sectors) + "\n");
        fs::create_directory_symlink("../../block/" + disk + "/" + name, Dir / ("sys/dev/block/" + dev));
    }

    TTempDir Dir;
    platform::TSystemPaths Paths;
};

// sda1 holds / and takes C; the rest go by natural order of kernel name: loop1, mmcblk0p1, sda2,
// sdb, sr0. sda and mmcblk0 appear only through their partitions, and sdb appears as a whole disk.
TEST_F(FakeSysfs, RootVolumeIsCAndTheRestFollowInNaturalOrder)
{
    const auto table = platform::LoadSystemDrives(Paths);
    std::vector<std::string> seen;
    for (const auto& d : table.Drives)
        seen.push_back(std::string(1, d.Letter) + "=" + d.KernelName);
    EXPECT_EQ(seen, (std::vector<std::string>{"C=sda1", "D=loop1", "E=mmcblk0p1", "F=sda2", "G=sdb", "H=sr0"}))
        << "unbound loops and empty fixed disks are no volumes; an empty optical drive is";
}

TEST_F(FakeSysfs, TypesFollowTheDiskAndTheSystemDiskIsNeverRemovable)
{
    const auto table = platform::LoadSystemDrives(Paths);
    EXPECT_EQ(table.Find('C')->Type, platform::dtFixed);
    EXPECT_TRUE(table.Find('C')->HoldsSystem);
    EXPECT_EQ(table.Find('F')->Type, platform::dtFixed) << "sda2 shares the disk that holds /";
    EXPECT_EQ(table.Find('D')->Type, platform::dtFixed);
    EXPECT_EQ(table.Find('E')->Type, platform::dtRemovable) << "SD cards are removable";
    EXPECT_EQ(table.Find('G')->Type, platform::dtRemovable);
    EXPECT_EQ(table.Find('H')->Type, platform::dtCdrom);
    EXPECT_EQ(table.Find('E')->MountPoint, "/media/My Card");
    EXPECT_EQ(table.Find('E')->Target, "/dev/mmcblk0p1");
}

// A list keeps its choice by identity, and the choice is checked again
// before anything is written: an identity that followed the letter, or one
// that missed a swapped card, would let a write reach the wrong medium.
TEST_F(FakeSysfs, IdentityFollowsTheMediumNotItsLetter)
{
    // The sequence number sits on the parent disk, yet it enters the partition's identity, shaped
    // "<node> <major:minor> seq <n>".
    Write(Dir / "sys/block/mmcblk0/diskseq", "7\n");
    const auto before = platform::LoadSystemDrives(Paths);
    const std::string card = before.Find('E')->Identity;
    EXPECT_EQ(card, "/dev/mmcblk0p1 179:1 seq 7");

    // A loop device attached ahead of it in kernel-name order moves the card's letter.
    AddDisk("loop00", "7:8", "0", 2048);
    fs::create_directories(Dir / "sys/block/loop00/loop");
    Write(Dir / "sys/block/loop00/loop/backing_file", "/tmp/y.img");
    const auto shifted = platform::LoadSystemDrives(Paths);
    ASSERT_EQ(shifted.Find('F')->KernelName, "mmcblk0p1");
    EXPECT_EQ(shifted.Find('F')->Identity, card);
    EXPECT_NE(shifted.Find('E')->Identity, card);

    // Another card in the same reader: the kernel counts a new sequence number.
    Write(Dir / "sys/block/mmcblk0/diskseq", "8\n");
    EXPECT_NE(platform::LoadSystemDrives(Paths).Find('F')->Identity, card);

    // Without sequence numbers (kernels before 5.15) the size tells cards apart.
    const std::string stick = shifted.Find('H')->Identity;
    // sdb has no diskseq, so its identity carries bytes: 2048 sectors × 512 = 1,048,576. At 4096
    // sectors this becomes 2,097,152 and no longer matches.
    EXPECT_EQ(stick, "/dev/sdb 8:16 size " + std::to_string(2048 * 512));
    Write(Dir / "sys/block/sdb/size", "4096\n");
    EXPECT_NE(platform::LoadSystemDrives(Paths).Find('H')->Identity, stick);
}

TEST_F(FakeSysfs, ADeviceIsGoneOnceUnpluggedOrEmptied)
{
    // These are sdb's and mmcblk0p1's numbers as written to their dev files in SetUp.
    const dev_t stick = makedev(8, 16), card = makedev(179, 1);
    EXPECT_FALSE(platform::BlockDeviceGone(stick, Paths.SysRoot));
    EXPECT_FALSE(platform::BlockDeviceGone(card, Paths.SysRoot));
    Write(Dir / "sys/block/sdb/size", "0\n"); // the reader stays, its card is out
    EXPECT_TRUE(platform::BlockDeviceGone(stick, Paths.SysRoot));
    fs::remove_all(Dir / "sys/block/mmcblk0");  // the device itself went
    // mmcblk0p1's folder lived inside mmcblk0's, so its sys/dev/block link now points at nothing.
    EXPECT_TRUE(platform::BlockDeviceGone(card, Paths.SysRoot));
}

} // namespace
