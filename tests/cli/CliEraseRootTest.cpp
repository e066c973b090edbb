// erase on a real card: an ext4 file system on a loop device, mounted. The
// deleted file's data must be gone from the raw device and the live files
// unchanged after the free space and the slack are wiped in one run; the
// files whose slack could not be wiped are listed on stdout.
#include "cli/CliSupport.h"
#include "support/FaultFs.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <unistd.h>

using namespace testsupport;

namespace {

using TBytes = std::vector<uint8_t>;

TBytes Marker()
{
    const std::string text = "<<a deleted file the erase must not leave behind>>";
    TBytes bytes;
    while (bytes.size() < (3u << 20))
        bytes.insert(bytes.end(), text.begin(), text.end());
    return bytes;
}

// Is the text on the medium (read past the page cache)?
bool OnDevice(const std::string& device, const std::string& text)
{
    std::string found;
    return RunCommand("dd if=" + ShellQuote(device) + " iflag=direct bs=1M status=none | grep -c -a -F " +
                          ShellQuote(text),
                      &found) == 0;
}

TEST(CliEraseCard, FreeSpaceAndSlackLeaveNoDeletedDataAndKeepLiveFiles)
{
    DW_REQUIRE_ROOT();
    TTempDir dir;
    const std::string image = dir / "card.img";
    ASSERT_EQ(RunCommand("truncate -s 24M " + ShellQuote(image) + " && mkfs.ext4 -q -F -b 4096 -I 256 " +
                         ShellQuote(image) + " >/dev/null 2>&1"),
              0);
    TLoopDevice loop(image);
    const std::string root = dir / "card";
    {
        TMount mount(loop.Device(), root);
        // Every free cluster may be written: ext4 keeps none back here.
        std::ofstream("/sys/fs/ext4/" + loop.Device().substr(5) + "/reserved_clusters") << 0;
        std::filesystem::create_directories(root + "/DCIM");
        WriteFileBytes(root + "/DCIM/IMG_0001.JPG", PatternBytes(900000, 1));
        WriteFileBytes(root + "/notes.txt", PatternBytes(5001, 2));
        WriteFileBytes(root + "/deleted.bin", Marker());
        ::sync();
        std::filesystem::remove(root + "/deleted.bin");
        ::sync();
        ASSERT_TRUE(OnDevice(loop.Device(), "<<a deleted file"));

        const std::string env = "DRIVEWRIGHT_DRIVES=" + ShellQuote("E=" + loop.Device());
        const TCliSplitRun run = RunCliSplit("erase E --unused-storage --file-slack --method dod-e", "", env);
        EXPECT_EQ(run.Status, 0) << run.Stderr;
        EXPECT_EQ(run.Stdout, "Overwrite complete.\n");
        EXPECT_EQ(ReadFileBytes(root + "/DCIM/IMG_0001.JPG"), PatternBytes(900000, 1));
        EXPECT_EQ(ReadFileBytes(root + "/notes.txt"), PatternBytes(5001, 2));
        std::vector<std::string> entries;
        for (const auto& entry : std::filesystem::directory_iterator(root))
            entries.push_back(entry.path().filename().string());
        std::sort(entries.begin(), entries.end());
        EXPECT_EQ(entries, (std::vector<std::string>{"DCIM", "lost+found", "notes.txt"}));
    }
    EXPECT_FALSE(OnDevice(loop.Device(), "<<a deleted file"));
}

// A file whose slack cannot be written (this card refuses every write past
// its end) is listed on stdout under the report's title; the erase still
// completes.
TEST(CliEraseCard, FilesWhoseSlackCouldNotBeWipedAreListed)
{
    DW_REQUIRE_ROOT();
    DW_REQUIRE_FAULTFS();
    TFaultFs card({.SizeBytes = (1 << 20) + 100});
    TTempDir dir;
    const std::string env =
        "DRIVEWRIGHT_DRIVES=" + ShellQuote("E=" + (dir / "e.img") + ",size=1M,mount=" + card.MountPoint());
    const TCliSplitRun run = RunCliSplit("erase E --file-slack --method zeros", "", env);
    EXPECT_EQ(run.Status, 0) << run.Stderr;
    EXPECT_EQ(run.Stdout, "The following files could not have their slack space shredded:\n  " + card.FilePath() +
                              "\nOverwrite complete.\n");
}

} // namespace
