// erase on real cards: ext4 file systems on loop devices, mounted, used by
// other programs, covered by other mounts, failing, or not mounted at all.
// The deleted data must be gone from the raw device and the live files
// unchanged; every file left unwiped is listed and fails the run; a
// failure says its cause on the line before the message, and a hint that
// fits it; and nothing but the chosen drive is ever written or unmounted.
#include "cli/CliSupport.h"
#include "support/FaultFs.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

using namespace testsupport;

namespace {

using TBytes = std::vector<uint8_t>;

constexpr int64_t kMiB = 1 << 20;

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

// The last count lines (the question --yes answers comes before them).
std::vector<std::string> LastLines(const std::string& text, size_t count)
{
    const auto lines = Lines(text);
    return {lines.end() - static_cast<ptrdiff_t>(std::min(count, lines.size())), lines.end()};
}

std::vector<std::string> EntriesOf(const std::string& folder)
{
    std::vector<std::string> entries;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        entries.push_back(entry.path().filename().string());
    std::sort(entries.begin(), entries.end());
    return entries;
}

bool Mounted(const std::string& folder)
{
    return RunCommand("mountpoint -q " + ShellQuote(folder)) == 0;
}

// An ext4 image of sizeMiB made in folder as card.img.
void MakeExt4Image(const std::string& image, int sizeMiB, const std::string& options = "-b 4096 -I 256")
{
    ASSERT_EQ(RunCommand("truncate -s " + std::to_string(sizeMiB) + "M " + ShellQuote(image) + " && mkfs.ext4 -q -F " +
                         options + " " + ShellQuote(image) + " >/dev/null 2>&1"),
              0);
}

std::string DrivesEnv(const std::string& drives)
{
    return "DRIVEWRIGHT_DRIVES=" + ShellQuote(drives);
}

TEST(CliEraseCard, FreeSpaceAndSlackLeaveNoDeletedDataAndKeepLiveFiles)
{
    DW_REQUIRE_ROOT();
    TTempDir dir;
    const std::string image = dir / "card.img";
    MakeExt4Image(image, 24);
    TLoopDevice loop(image);
    const std::string root = dir / "card";
    {
        TMount mount(loop.Device(), root);
        std::filesystem::create_directories(root + "/DCIM");
        WriteFileBytes(root + "/DCIM/IMG_0001.JPG", PatternBytes(900000, 1));
        WriteFileBytes(root + "/notes.txt", PatternBytes(5001, 2));
        WriteFileBytes(root + "/deleted.bin", Marker());
        ::sync();
        std::filesystem::remove(root + "/deleted.bin");
        ::sync();
        ASSERT_TRUE(OnDevice(loop.Device(), "<<a deleted file"));

        const TCliSplitRun run =
            RunCliSplit("erase E --unused-storage --file-slack --method dod-e", "", DrivesEnv("E=" + loop.Device()));
        EXPECT_EQ(run.Status, 0) << run.Stderr;
        EXPECT_EQ(run.Stdout, "Overwrite complete.\n");
        EXPECT_EQ(ReadFileBytes(root + "/DCIM/IMG_0001.JPG"), PatternBytes(900000, 1));
        EXPECT_EQ(ReadFileBytes(root + "/notes.txt"), PatternBytes(5001, 2));
        EXPECT_EQ(EntriesOf(root), (std::vector<std::string>{"DCIM", "lost+found", "notes.txt"}));
    }
    EXPECT_FALSE(OnDevice(loop.Device(), "<<a deleted file"));
}

// A file another program has open, and an immutable one: their slack is
// not written, they are listed on stdout after the report's title, and the
// run ends unable, with the count (exit 1).
TEST(CliEraseCard, FilesWhoseSlackWasNotWrittenAreListedAndFailTheRun)
{
    DW_REQUIRE_ROOT();
    TTempDir dir;
    MakeExt4Image(dir / "card.img", 16);
    TLoopDevice loop(dir / "card.img");
    TMount mount(loop.Device(), dir / "card");
    WriteFileBytes(dir / "card/open.txt", PatternBytes(3000, 1));
    WriteFileBytes(dir / "card/immutable.txt", PatternBytes(3000, 2));
    WriteFileBytes(dir / "card/plain.txt", PatternBytes(3000, 3));
    ASSERT_EQ(RunCommand("chattr +i " + ShellQuote(dir / "card/immutable.txt")), 0);
    const int reader = ::open((dir / "card/open.txt").c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(reader, 0);

    const TCliSplitRun run = RunCliSplit("erase E --file-slack --method zeros", "", DrivesEnv("E=" + loop.Device()));
    ::close(reader);
    RunCommand("chattr -i " + ShellQuote(dir / "card/immutable.txt"));
    EXPECT_EQ(run.Status, 1) << run.Stderr;
    auto listed = Lines(run.Stdout);
    ASSERT_EQ(listed.size(), 3u) << run.Stdout;
    EXPECT_EQ(listed[0], "The following files could not have their slack space shredded:");
    std::sort(listed.begin() + 1, listed.end());
    EXPECT_EQ(listed[1], "  " + (dir / "card/immutable.txt"));
    EXPECT_EQ(listed[2], "  " + (dir / "card/open.txt"));
    const auto errors = Lines(run.Stderr);
    ASSERT_EQ(errors.size(), 4u) << run.Stderr;
    EXPECT_EQ(errors[0].rfind("drivewright-cli: " + (dir / "card/"), 0), 0u) << errors[0];
    EXPECT_EQ(errors[1], "Unable to complete overwrite.");
    EXPECT_EQ(errors[3].rfind("2 files could not have their slack space shredded.", 0), 0u) << errors[3];
    for (const char* name : {"open.txt", "immutable.txt", "plain.txt"})
        EXPECT_EQ(std::filesystem::file_size(dir / ("card/" + std::string(name))), 3000u) << name;
}

// Without a journal (this file system creates no files) no file is touched:
// the run fails at once and says why.
TEST(CliEraseCard, WithoutItsJournalTheSlackWipeTouchesNothing)
{
    DW_REQUIRE_ROOT();
    DW_REQUIRE_FAULTFS();
    TFaultFs card({.SizeBytes = (1 << 20) + 100});
    const auto before = ReadFileBytes(card.BackingPath());
    TTempDir dir;
    const TCliSplitRun run = RunCliSplit("erase E --file-slack --method zeros", "",
                                         DrivesEnv("E=" + (dir / "e.img") + ",size=1M,mount=" + card.MountPoint()));
    EXPECT_EQ(run.Status, 1) << run.Stderr;
    EXPECT_EQ(run.Stdout, "");
    const auto errors = Lines(run.Stderr);
    ASSERT_FALSE(errors.empty());
    EXPECT_EQ(errors[0].rfind("drivewright-cli: " + card.MountPoint() + "/~ZARidaz.jnl: ", 0), 0u) << run.Stderr;
    EXPECT_EQ(std::filesystem::file_size(card.FilePath()), (1u << 20) + 100);
    EXPECT_EQ(ReadFileBytes(card.BackingPath()), before);
}

// Another drive mounted over the card's folder: nothing of it is written or
// unmounted, and the card is not written either; the run is refused, and
// says so.
TEST(CliEraseCard, ACoveredDriveIsRefusedAndWhatCoversItStays)
{
    DW_REQUIRE_ROOT();
    TTempDir dir;
    MakeExt4Image(dir / "card.img", 16);
    MakeExt4Image(dir / "other.img", 16);
    TLoopDevice card(dir / "card.img");
    TLoopDevice other(dir / "other.img");
    const std::string folder = dir / "m";
    TMount cardMount(card.Device(), folder);
    WriteFileBytes(folder + "/card.txt", PatternBytes(5000, 1));
    ::sync();
    const auto cardBytes = ReadFileBytes(dir / "card.img");
    {
        TMount otherMount(other.Device(), folder); // over the card
        WriteFileBytes(folder + "/theirs.txt", PatternBytes(5000, 2));
        ::sync();
        struct stat before {};
        ::stat((folder + "/theirs.txt").c_str(), &before);
        const std::string env = DrivesEnv("E=" + card.Device());
        for (const char* arguments : {"erase E --unused-storage --file-slack", "erase E --entire --yes"}) {
            const TCliSplitRun run = RunCliSplit(arguments, "", env);
            EXPECT_EQ(run.Status, 1) << arguments << ": " << run.Stderr;
            const auto errors = LastLines(run.Stderr, 4);
            ASSERT_EQ(errors.size(), 4u) << arguments << ": " << run.Stderr;
            EXPECT_NE(errors[0].find(folder), std::string::npos) << errors[0];
            EXPECT_EQ(errors[1], "Unable to complete overwrite.");
            EXPECT_EQ(errors[3], "Another file system is mounted over this drive's folder, so nothing was written. "
                                 "Please unmount the other file system first.");
            EXPECT_TRUE(otherMount.StillMounted()) << arguments;
            EXPECT_EQ(EntriesOf(folder), (std::vector<std::string>{"lost+found", "theirs.txt"})) << arguments;
            struct stat after {};
            ::stat((folder + "/theirs.txt").c_str(), &after);
            EXPECT_EQ(after.st_ctim.tv_nsec, before.st_ctim.tv_nsec) << arguments;
        }
    }
    EXPECT_TRUE(cardMount.StillMounted());
    EXPECT_EQ(ReadFileBytes(folder + "/card.txt"), PatternBytes(5000, 1));
    EXPECT_EQ(ReadFileBytes(dir / "card.img"), cardBytes);
}

// A write the card refuses: the cause on the line before the message, a
// hint about the drive's error, exit 1.
TEST(CliEraseCard, AWriteErrorNamesItsCause)
{
    DW_REQUIRE_ROOT();
    DW_REQUIRE_FAULTFS();
    TFaultFs faulty({.SizeBytes = 4 * kMiB, .FailWriteAfterBytes = 3 * kMiB});
    TLoopDevice loop(faulty.FilePath());
    const TCliSplitRun run =
        RunCliSplit("erase E --entire --method zeros --yes", "", DrivesEnv("E=" + loop.Device()));
    EXPECT_EQ(run.Status, 1) << run.Stderr;
    EXPECT_EQ(LastLines(run.Stderr, 4), (std::vector<std::string>{
                                     "drivewright-cli: " + loop.Device() + ": Input/output error",
                                     "Unable to complete overwrite.",
                                     "",
                                     "The drive reported an error while it was being written; it may be failing.",
                                 }));
    EXPECT_EQ(run.Stdout.find("canceled"), std::string::npos);
}

// A formatted card nobody mounted (here a virtual drive's image): root has
// it mounted for the run in a private folder, through a loop device, and
// nothing of that stays; an ordinary user is told it is not mounted.
TEST(CliEraseCard, AFormattedCardThatIsNotMountedIsMountedForTheRun)
{
    DW_REQUIRE_ROOT();
    TTempDir dir;
    const std::string image = dir / "card.img";
    MakeExt4Image(image, 16);
    {
        TLoopDevice loop(image);
        TMount mount(loop.Device(), dir / "setup");
        WriteFileBytes(dir / "setup/live.txt", PatternBytes(5001, 1));
        WriteFileBytes(dir / "setup/deleted.bin", Marker());
        ::sync();
        std::filesystem::remove(dir / "setup/deleted.bin");
    }
    ASSERT_TRUE(OnDevice(image, "<<a deleted file"));
    ::chmod(dir.Path().c_str(), 0755);
    ::chmod(image.c_str(), 0644);
    const std::string env = DrivesEnv("E=" + image);

    TCliRun user;
    user.Status = RunCommand(env + " setpriv --reuid=65534 --regid=65534 --clear-groups " + ShellQuote(CliPath()) +
                                 " erase E --unused-storage </dev/null 2>&1",
                             &user.Output);
    EXPECT_EQ(user.Status, 1) << user.Output;
    EXPECT_EQ(Lines(user.Output).back(), "The drive is not mounted: please mount it first, or run the erase as an "
                                         "administrator (root), who has it mounted for the run.");

    const TCliSplitRun run = RunCliSplit("erase E --unused-storage --file-slack", "", env);
    EXPECT_EQ(run.Status, 0) << run.Stderr;
    EXPECT_EQ(run.Stdout, "Overwrite complete.\n");
    EXPECT_FALSE(OnDevice(image, "<<a deleted file"));
    std::string loops;
    RunCommand("losetup -j " + ShellQuote(image), &loops);
    EXPECT_EQ(loops, "") << "the loop device stays";
    std::string mounts;
    RunCommand("grep -c drivewright-mount /proc/self/mountinfo", &mounts);
    EXPECT_EQ(mounts, "0\n");
    TLoopDevice loop(image);
    TMount mount(loop.Device(), dir / "check");
    EXPECT_EQ(ReadFileBytes(dir / "check/live.txt"), PatternBytes(5001, 1));
}

// An ordinary user cannot reach the blocks ext4 keeps for root: the wipe
// does what it can, and says how much it could not reach, and why.
TEST(CliEraseCard, FreeSpaceOutOfAnOrdinaryUsersReachIsNamed)
{
    DW_REQUIRE_ROOT();
    TTempDir dir;
    MakeExt4Image(dir / "card.img", 32, "-b 4096 -m 5");
    TLoopDevice loop(dir / "card.img");
    TMount mount(loop.Device(), dir / "card");
    ASSERT_EQ(::chown((dir / "card").c_str(), 65534, 65534), 0);
    ::chmod(dir.Path().c_str(), 0755);
    TCliRun run;
    run.Status = RunCommand(DrivesEnv("E=" + loop.Device()) + " setpriv --reuid=65534 --regid=65534 --clear-groups " +
                                ShellQuote(CliPath()) + " erase E --unused-storage --file-slack </dev/null 2>&1",
                            &run.Output);
    EXPECT_EQ(run.Status, 1) << run.Output;
    const std::string last = Lines(run.Output).back();
    EXPECT_NE(last.find(" of free space could not be overwritten: the file system keeps it for the administrator "
                        "(root)."),
              std::string::npos)
        << run.Output;
    EXPECT_EQ(last.find(" 0 bytes"), std::string::npos) << last;
    EXPECT_EQ(EntriesOf(dir / "card"), (std::vector<std::string>{"lost+found"}));
}

} // namespace
