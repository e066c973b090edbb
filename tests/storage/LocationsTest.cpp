// Device paths, labels and sizes are what the dialogs show and what a
// restore counts to: a wrong letter case, a size cut at 32 bits or a query
// that throws instead of answering 0 would mislead or crash a dialog.
#include "platform/File.h"
#include "storage/KivGeneral.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

using namespace testsupport;

namespace {

TEST(Locations, DevicePathUpperCasesTheLetter)
{
    EXPECT_EQ(DriveDevicePath('e'), "\\\\.\\E:");
    EXPECT_EQ(DriveDevicePath('E'), "\\\\.\\E:");
    EXPECT_TRUE(platform::IsDevicePath("\\\\.\\e:"));
    EXPECT_FALSE(platform::IsDevicePath("\\\\.\\E:x"));
    EXPECT_FALSE(platform::IsDevicePath("\\\\.\\1:"));
}

TEST(Locations, LabelOfAVirtualDriveAndOfNone)
{
    TTempDir dir;
    TScopedEnv drives("DRIVEWRIGHT_DRIVES", "E=" + (dir / "e.img") + ",size=1M,label=PHOTOS;F=" + (dir / "f.img") + ",size=1M");
    EXPECT_EQ(GetVolumeLabel('E'), "PHOTOS");
    EXPECT_EQ(GetVolumeLabel('e'), "PHOTOS");
    EXPECT_EQ(GetVolumeLabel('F'), "");
    EXPECT_EQ(GetVolumeLabel('Q'), "");
}

TEST(Locations, FileSizeOfPathAnswersExactlyOrZero)
{
    TTempDir dir;
    // One byte short of 4 GiB: the size that a 32-bit "invalid size" check
    // would mistake for an error.
    {
        const int fd = ::open((dir / "big").c_str(), O_CREAT | O_WRONLY, 0644);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::ftruncate(fd, 4294967295LL), 0);
        ::close(fd);
    }
    WriteFileBytes(dir / "small", PatternBytes(1234));
    TScopedEnv drives("DRIVEWRIGHT_DRIVES", "E=" + (dir / "card.img") + ",size=3M");
    EXPECT_EQ(FileSizeOfPath(dir / "big"), 4294967295ULL);
    EXPECT_EQ(FileSizeOfPath(dir / "small"), 1234u);
    EXPECT_EQ(FileSizeOfPath("\\\\.\\E:"), 3u << 20);
    EXPECT_EQ(FileSizeOfPath(dir / "missing"), 0u);
    EXPECT_EQ(FileSizeOfPath(dir.Path()), 0u);
    EXPECT_EQ(FileSizeOfPath("\\\\.\\Q:"), 0u);

    // Held by an open that shares with nobody: no size, no error.
    auto holder = platform::TFile::Open(dir / "small", platform::TAccess::acReadWrite, platform::shNone,
                                        platform::TDisposition::dpOpenExisting);
    EXPECT_EQ(FileSizeOfPath(dir / "small"), 0u);
    holder.Close();
    EXPECT_EQ(FileSizeOfPath(dir / "small"), 1234u);
}

} // namespace
