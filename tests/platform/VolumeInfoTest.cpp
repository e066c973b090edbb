// An ordinary user cannot open the disk, yet the drive list must show the
// right size: start, length and number come from sysfs. A tiny sysfs tree
// (two disks, one with 4096-byte sectors, and a reader without a card) shows
// what is read from where, and that a partition whose table cannot be read
// stays unrecognised rather than failing.
#include "platform/VolumeInfo.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sys/sysmacros.h>

using namespace testsupport;
namespace fs = std::filesystem;

namespace {

class SysfsVolume : public ::testing::Test {
protected:
    void SetUp() override
    {
        Paths.SysRoot = Dir / "sys";
        Paths.DevRoot = Dir / "dev"; // no nodes: the disks cannot be opened
        AddBlock("sdb", "8:16", {{"size", "62333952"}, {"removable", "1"}, {"queue/logical_block_size", "512"}});
        AddBlock("sdb/sdb1", "8:17", {{"size", "62325760"}, {"start", "8192"}, {"partition", "1"}});
        AddBlock("sdd", "8:48", {{"size", "2097152"}, {"removable", "0"}, {"queue/logical_block_size", "4096"}});
        AddBlock("sdd/sdd3", "8:51", {{"size", "4096"}, {"start", "2048"}, {"partition", "3"}});
        AddBlock("sdc", "8:32", {{"size", "0"}, {"removable", "1"}});
    }

    void AddBlock(const std::string& path, const std::string& dev,
                  const std::vector<std::pair<std::string, std::string>>& files)
    {
        const fs::path dir = fs::path(Paths.SysRoot) / "block" / path;
        fs::create_directories(dir / "queue");
        const std::string name = fs::path(path).filename();
        std::ofstream(dir / "uevent") << "DEVNAME=" << name << "\n";
        std::ofstream(dir / "dev") << dev << "\n";
        for (const auto& [file, text] : files)
            std::ofstream(dir / file) << text << "\n";
        fs::create_directories(fs::path(Paths.SysRoot) / "dev/block");
        fs::create_directory_symlink(fs::path("../../block") / path, fs::path(Paths.SysRoot) / "dev/block" / dev);
    }

    TTempDir Dir;
    platform::TSystemPaths Paths;
};

TEST_F(SysfsVolume, PartitionComesFromSysfs)
{
    const auto sdb1 = platform::BlockDevicePartition(makedev(8, 17), Paths.DevRoot + "/sdb1", Paths);
    ASSERT_TRUE(sdb1);
    EXPECT_EQ(sdb1->StartBytes, 8192 * int64_t{512});
    EXPECT_EQ(sdb1->LengthBytes, 62325760 * int64_t{512});
    EXPECT_EQ(sdb1->HiddenSectors, 8192u);
    EXPECT_EQ(sdb1->Number, 1u);
    EXPECT_FALSE(sdb1->Recognized) << "the disk's table could not be read";

    const auto sdd3 = platform::BlockDevicePartition(makedev(8, 51), Paths.DevRoot + "/sdd3", Paths);
    ASSERT_TRUE(sdd3);
    EXPECT_EQ(sdd3->StartBytes, 1 << 20) << "sysfs counts 512-byte units whatever the sector size";
    EXPECT_EQ(sdd3->LengthBytes, 2 << 20);
    EXPECT_EQ(sdd3->HiddenSectors, 256u) << "hidden sectors are in the disk's own sectors";
    EXPECT_EQ(sdd3->Number, 3u);

    const auto sdb = platform::BlockDevicePartition(makedev(8, 16), Paths.DevRoot + "/sdb", Paths);
    ASSERT_TRUE(sdb);
    EXPECT_EQ(sdb->StartBytes, 0);
    EXPECT_EQ(sdb->LengthBytes, 62333952 * int64_t{512});
    EXPECT_EQ(sdb->Number, 0u) << "a whole disk";
}

TEST_F(SysfsVolume, ReaderWithoutCardAndUnknownDeviceAnswerNothing)
{
    EXPECT_FALSE(platform::BlockDevicePartition(makedev(8, 32), Paths.DevRoot + "/sdc", Paths));
    EXPECT_FALSE(platform::BlockDeviceGeometry(makedev(8, 32), Paths.DevRoot + "/sdc", std::nullopt, Paths));
    // Neither sysfs nor the device node knows 8:99.
    EXPECT_FALSE(platform::BlockDevicePartition(makedev(8, 99), Paths.DevRoot + "/sdz", Paths));
    EXPECT_FALSE(platform::BlockDeviceGeometry(makedev(8, 99), Paths.DevRoot + "/sdz", std::nullopt, Paths));
}

} // namespace
