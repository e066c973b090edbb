// Real block devices: a letter reaches the mapped loop device in either case,
// a write never happens under a mounted file system, and a backup of a
// mounted card leaves it mounted.
#include "engine/CopyRawData.h"
#include "platform/File.h"
#include "platform/Mounts.h"
#include "platform/OSError.h"
#include "storage/KivGeneral.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

using namespace testsupport;
using platform::TAccess;
using platform::TDisposition;
using platform::TFile;

namespace {

// Every test here gets a freshly formatted ext4 image attached as a loop device, with letter E
// mapped to that device and label CARD through DRIVEWRIGHT_DRIVES.
class LoopDevice : public ::testing::Test {
protected:
    void SetUp() override
    {
        DW_REQUIRE_ROOT();
        // 8 << 20 is 8,388,608 bytes, the figure that Size() and the backup's length must later
        // report.
        WriteFileBytes(Dir / "card.img", std::vector<uint8_t>(8 << 20, 0));
        ASSERT_EQ(RunCommand("mkfs.ext4 -q -F -L CARD '" + (Dir / "card.img") + "' >/dev/null 2>&1"), 0);
        Loop = std::make_unique<TLoopDevice>(Dir / "card.img");
        // Env comes after Loop because the mapping names Loop's device; members are destroyed in
        // reverse declaration order, so Env goes first, then Loop, then Dir.
        Env = std::make_unique<TScopedEnv>("DRIVEWRIGHT_DRIVES", "E=" + Loop->Device() + ",label=CARD");
    }

    TTempDir Dir;
    std::unique_ptr<TLoopDevice> Loop;
    std::unique_ptr<TScopedEnv> Env;
};

TEST_F(LoopDevice, DevicePathReachesTheMappedDeviceInEitherCase)
{
    for (const std::string path : {"\\\\.\\E:", "\\\\.\\e:"}) {
        auto file = TFile::Open(path, TAccess::acRead, platform::shRead | platform::shWrite,
                                TDisposition::dpOpenExisting);
        EXPECT_EQ(file.Kind(), platform::TFileKind::fkBlockDevice);
        EXPECT_EQ(file.Size(), 8 << 20);
        EXPECT_EQ(file.Path(), Loop->Device());
    }
    // Asking to create always on a device name must throw EOSError rather than open it.
    EXPECT_THROW(TFile::Open("\\\\.\\E:", TAccess::acWrite, platform::shRead, TDisposition::dpCreateAlways),
                 platform::EOSError);
}

TEST_F(LoopDevice, ReadingWhileMountedLeavesItMounted)
{
    TMount mount(Loop->Device(), Dir / "mnt");
    // The copy runs in 1 MiB chunks; the full 8 MiB backup checked below shows that offset 0 with
    // length -1 covers the whole device.
    ASSERT_TRUE(CopyRawData("\\\\.\\E:", Dir / "backup.img", 0, -1, 1 << 20, nullptr));
    EXPECT_TRUE(mount.StillMounted());
    EXPECT_EQ(ReadFileBytes(Dir / "backup.img").size(), 8u << 20);
}

TEST_F(LoopDevice, WritingUnmountsFirstAndHoldsTheDeviceExclusively)
{
    TMount mount(Loop->Device(), Dir / "mnt");
    const auto image = PatternBytes(1 << 20);
    WriteFileBytes(Dir / "image.img", image);
    // The write goes through the lower-case name in 65536-byte chunks, and only the first 1 MiB of
    // the 8 MiB device is written.
    ASSERT_TRUE(CopyRawData(Dir / "image.img", "\\\\.\\e:", 0, -1, 65536, nullptr));
    EXPECT_FALSE(mount.StillMounted());

    // While one writer holds it, a second exclusive writer is refused.
    auto holder = TFile::Open("\\\\.\\E:", TAccess::acWrite, platform::shRead, TDisposition::dpOpenExisting);
    // The second open uses the node path, not the letter, so exclusivity holds whichever name
    // reaches the device.
    EXPECT_THROW(TFile::Open(Loop->Device(), TAccess::acWrite, platform::shRead, TDisposition::dpOpenExisting),
                 platform::EOSError);
    holder.Close();

    // Only the 1 MiB that was written is read back and compared.
    std::vector<uint8_t> back(image.size());
    auto reader = TFile::Open(Loop->Device(), TAccess::acRead, platform::shRead | platform::shWrite,
                              TDisposition::dpOpenExisting);
    ASSERT_EQ(reader.Read(back.data(), back.size()).Bytes, back.size());
    EXPECT_EQ(back, image);
}

TEST_F(LoopDevice, DirectIoIsGrantedOnADevice)
{
    auto device = TFile::Open("\\\\.\\E:", TAccess::acRead, platform::shRead | platform::shWrite,
                              TDisposition::dpOpenExisting, platform::ffNoBuffering);
    // Only ffNoBuffering makes IsDirect() true; the same device opened without it stays buffered.
    EXPECT_TRUE(device.IsDirect());
    auto buffered = TFile::Open("\\\\.\\E:", TAccess::acRead, platform::shRead | platform::shWrite,
                                TDisposition::dpOpenExisting);
    EXPECT_FALSE(buffered.IsDirect());
}

} // namespace
