// Overwriting free space fills a mounted card to the brim, so its faults are
// costly: deleted data that survives (in the blocks kept for root above all),
// a live file touched, a fill directory or a full drive left behind after a
// cancel or a killed run, a loop that never ends on a file system that keeps
// space back, or a drive without a proper mount whose "root" turns out to be
// the system's own. These run on real ext4 file systems on loop devices.
#include "EraseTestSupport.h"
#include "erase/Shredder.h"
#include "support/ScriptedHost.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <set>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace erasetest;
using namespace testsupport;

namespace {

constexpr int64_t kMiB = 1048576;

// Folders in a folder whose names start with the fill directory's prefix.
std::vector<std::string> FillDirectoriesIn(const std::string& folder)
{
    std::vector<std::string> found;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(folder, error))
        if (entry.path().filename().string().rfind("~ZARidaz", 0) == 0 && entry.is_directory())
            found.push_back(entry.path().filename().string());
    return found;
}

void SetReservedClusters(const TExt4Card& card, int64_t clusters)
{
    std::ofstream("/sys/fs/ext4/" + card.KernelName() + "/reserved_clusters") << clusters;
}

int64_t ReservedClusters(const TExt4Card& card)
{
    int64_t clusters = -1;
    std::ifstream("/sys/fs/ext4/" + card.KernelName() + "/reserved_clusters") >> clusters;
    return clusters;
}

// A card holding two live files and the remains of a deleted one: 3 MiB of a
// marker, still on the medium after its file was deleted.
class FreeSpace : public ::testing::Test {
protected:
    void SetUp() override
    {
        DW_REQUIRE_ROOT();
        Card = std::make_unique<TExt4Card>(24);
        // ext4 keeps 2 % of its clusters back even from root; the wipe
        // releases them for its run and must set them back.
        Reserve = ReservedClusters(*Card);
        ASSERT_GT(Reserve, 0);
        MakeTree(Card->Root(), {"docs/"});
        WriteFileBytes(*Card / "photo.jpg", Live1);
        WriteFileBytes(*Card / "docs/notes.txt", Live2);
        std::vector<uint8_t> deleted;
        while (deleted.size() < 3 * kMiB)
            deleted.insert(deleted.end(), Marker.begin(), Marker.end());
        WriteFileBytes(*Card / "deleted.bin", deleted);
        ::sync();
        std::filesystem::remove(*Card / "deleted.bin");
        ::sync();
        ASSERT_GE(FindBytes(ReadMedium(Card->Device()), Marker), 0) << "the deleted data is not on the medium";
        FreeBefore = Card->FreeBytes();
        ::stat((*Card / "photo.jpg").c_str(), &PhotoBefore);
    }

    void ExpectLiveFilesAndFreeSpaceAsBefore()
    {
        EXPECT_EQ(ReadFileBytes(*Card / "photo.jpg"), Live1);
        EXPECT_EQ(ReadFileBytes(*Card / "docs/notes.txt"), Live2);
        struct stat photo {};
        ::stat((*Card / "photo.jpg").c_str(), &photo);
        EXPECT_EQ(photo.st_mtim.tv_sec, PhotoBefore.st_mtim.tv_sec);
        EXPECT_EQ(photo.st_mtim.tv_nsec, PhotoBefore.st_mtim.tv_nsec);
        EXPECT_EQ(FillDirectoriesIn(Card->Root()), std::vector<std::string>{});
        EXPECT_EQ(ReservedClusters(*Card), Reserve);
        EXPECT_FALSE(FileExists(*Card / "~ZARidaz.rsv"));
        ::sync();
        EXPECT_EQ(Card->FreeBytes(), FreeBefore);
    }

    std::unique_ptr<TExt4Card> Card;
    std::vector<uint8_t> Live1 = PatternBytes(700000, 21);
    std::vector<uint8_t> Live2 = PatternBytes(12345, 22);
    std::vector<uint8_t> Marker = MarkerBytes("free space");
    int64_t FreeBefore = 0;
    int64_t Reserve = 0;
    struct stat PhotoBefore {};
};

TEST_F(FreeSpace, DeletedDataIsGoneAndLiveFilesAreUntouched)
{
    TScriptedHost host;
    TShredder shredder;
    std::set<std::string> fillFiles;
    shredder.OnStartingFileOverwritePass = [&](TShredder&, const std::string& item, int32_t, int32_t) {
        fillFiles.insert(item);
    };
    EXPECT_EQ(shredder.DestroyFreeSpace('e', false), soSuccess);
    ExpectLiveFilesAndFreeSpaceAsBefore();
    // About 20 MiB free: 5 MiB files (the smallest the smart size takes), the last one the rest.
    EXPECT_GE(fillFiles.size(), 3u);
    EXPECT_LE(fillFiles.size(), 6u);
    for (const auto& file : fillFiles)
        EXPECT_EQ(file.rfind(Card->Root() + "/~ZARidaz", 0), 0u) << file;
    const auto& progress = *host.Progress().at(0);
    EXPECT_EQ(progress.Captions.at(0), "Shredding free space on drive E:");
    EXPECT_TRUE(progress.Shown);
    EXPECT_EQ(host.BusyCursorUses(), 1);
    EXPECT_EQ(host.BusyDepth(), 0);

    Card->Unmount();
    EXPECT_EQ(FindBytes(ReadMedium(Card->Device()), Marker), -1);
}

// A cancel while a fill file is made, while one is overwritten, between two
// files and near the end: each leaves the drive as it was, fill files gone.
TEST_F(FreeSpace, ACancelAtAnyPointLeavesNothingBehind)
{
    for (int cancelAtPoll : {1, 4, 9, 20, 45}) {
        SCOPED_TRACE("cancel at poll " + std::to_string(cancelAtPoll));
        TScriptedHost host;
        TShredder shredder;
        int polls = 0;
        shredder.OnCheckForUserCancel = [&](TShredder&, bool& cancel) { cancel = ++polls >= cancelAtPoll; };
        EXPECT_EQ(shredder.DestroyFreeSpace('E', true), soCancelled);
        EXPECT_TRUE(host.Progress().empty() || !host.Progress()[0]->Shown); // silent
        EXPECT_EQ(host.BusyCursorUses(), 0);
        ExpectLiveFilesAndFreeSpaceAsBefore();
    }
    TScriptedHost host;
    host.CancelAfterUpdates(2); // the progress window's own Cancel
    TShredder shredder;
    EXPECT_EQ(shredder.DestroyFreeSpace('E', false), soCancelled);
    ExpectLiveFilesAndFreeSpaceAsBefore();
}

// A run killed while the drive fills leaves its directory, a nearly full
// drive and the reserve released; the next run destroys them first and sets
// the reserve back. A folder of the user's that only looks like a fill
// directory is left alone.
TEST_F(FreeSpace, TheNextRunDestroysWhatAKilledRunLeft)
{
    MakeTree(Card->Root(), {"~ZARidaz77.tmp/mine.txt"});
    const int64_t freeWithForeign = Card->FreeBytes();
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        TScriptedHost host;
        TShredder shredder;
        int started = 0;
        shredder.OnStartingFileOverwritePass = [&](TShredder&, const std::string&, int32_t, int32_t) {
            if (++started == 3) {
                ::write(ready[1], "x", 1);
                ::pause();
            }
        };
        shredder.DestroyFreeSpace('E', true);
        ::_exit(0);
    }
    char signal = 0;
    ASSERT_EQ(::read(ready[0], &signal, 1), 1);
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
    ::close(ready[0]);
    ::close(ready[1]);
    ::sync();
    ASSERT_EQ(FillDirectoriesIn(Card->Root()).size(), 2u);
    ASSERT_LT(Card->FreeBytes(), freeWithForeign - 8 * kMiB);
    ASSERT_EQ(ReservedClusters(*Card), 0);
    ASSERT_TRUE(FileExists(*Card / "~ZARidaz.rsv"));

    TScriptedHost host;
    TShredder shredder;
    EXPECT_EQ(shredder.DestroyFreeSpace('E', true), soSuccess);
    EXPECT_EQ(ReservedClusters(*Card), Reserve);
    EXPECT_FALSE(FileExists(*Card / "~ZARidaz.rsv"));
    EXPECT_EQ(FillDirectoriesIn(Card->Root()), std::vector<std::string>{"~ZARidaz77.tmp"});
    const auto mine = ReadFileBytes(*Card / "~ZARidaz77.tmp/mine.txt");
    EXPECT_EQ(std::string(mine.begin(), mine.end()), "~ZARidaz77.tmp/mine.txt");
    ::sync();
    EXPECT_EQ(Card->FreeBytes(), freeWithForeign);
}

// ext4 keeps up to 2 % of its clusters back for itself, counted as free yet
// out of reach of every write, even root's. Root's wipe releases them for
// its run (so the fill reaches them), sets them back afterwards, and the
// fill still ends when the drive is full.
TEST(FreeSpaceReserve, ReleasedForTheRunAndSetBack)
{
    DW_REQUIRE_ROOT();
    TExt4Card card(48);
    SetReservedClusters(card, 2560); // 10 MiB
    ::sync();
    const int64_t freeBefore = card.FreeBytes();
    TScriptedHost host;
    TShredder shredder;
    shredder.IntMethod = smZeros;
    std::set<std::string> fillFiles;
    std::set<int64_t> reserveSeen;
    shredder.OnStartingFileOverwritePass = [&](TShredder&, const std::string& item, int32_t, int32_t) {
        fillFiles.insert(item);
        reserveSeen.insert(ReservedClusters(card));
    };
    EXPECT_EQ(shredder.DestroyFreeSpace('E', true), soSuccess);
    EXPECT_EQ(reserveSeen, std::set<int64_t>{0});
    // About 44 MiB free: 5 MiB files, the last the rest.
    EXPECT_GE(fillFiles.size(), 8u);
    EXPECT_LE(fillFiles.size(), 10u);
    EXPECT_EQ(FillDirectoriesIn(card.Root()), std::vector<std::string>{});
    EXPECT_EQ(ReservedClusters(card), 2560);
    ::sync();
    EXPECT_EQ(card.FreeBytes(), freeBefore);
}

// A drive's root is the mount of its whole file system that may be
// written. A read-only one is none, and the operation fails at once,
// building no path: not in the current folder, not in the system's root. A
// bind mount of a subfolder is none either: root mounts the card for the
// run in a private folder, and only for the run.
TEST(FreeSpaceRoot, OnlyAWritableMountOfTheWholeFileSystemIsARoot)
{
    DW_REQUIRE_ROOT();
    TExt4Card card(16);
    MakeTree(card.Root(), {"sub/"});
    TTempDir other;
    const std::string bind = other / "bind";
    std::filesystem::create_directories(bind);
    ASSERT_EQ(RunCommand("mount --bind '" + (card / "sub") + "' '" + bind + "'"), 0);
    const std::string again = other / "again";
    std::filesystem::create_directories(again);
    const auto systemRootBefore = FillDirectoriesIn("/");

    TShredder shredder;
    shredder.IntMethod = smZeros;
    std::set<std::string> items;
    shredder.OnStartingFileOverwritePass = [&](TShredder&, const std::string& item, int32_t, int32_t) {
        items.insert(item);
    };
    {
        // Read-only: no root.
        ASSERT_EQ(RunCommand("mount -o remount,ro '" + card.Root() + "'"), 0);
        TScriptedHost host;
        EXPECT_EQ(shredder.DestroyFreeSpace('E', false), soFailed);
        EXPECT_EQ(shredder.LastFailure().Cause, scReadOnly);
        EXPECT_EQ(shredder.DestroyFileSlack('E', false), soFailed);
        EXPECT_TRUE(host.Progress().empty());
        ASSERT_EQ(RunCommand("mount -o remount,rw '" + card.Root() + "'"), 0);
    }
    card.Unmount();
    {
        // Only a bind mount of a subfolder is left.
        TScriptedHost host;
        EXPECT_EQ(shredder.DestroyFreeSpace('E', true), soSuccess);
        ASSERT_FALSE(items.empty());
        const std::string privateRoot = items.begin()->substr(0, items.begin()->find("/~ZARidaz"));
        EXPECT_EQ(privateRoot.rfind("/run/drivewright-mount.", 0), 0u) << privateRoot;
        for (const auto& item : items)
            EXPECT_EQ(item.rfind(privateRoot + "/~ZARidaz", 0), 0u) << item;
        EXPECT_FALSE(std::filesystem::exists(privateRoot)) << "the private folder stays";
        std::string mounts;
        RunCommand("findmnt -rn -o TARGET -S '" + card.Device() + "'", &mounts);
        EXPECT_EQ(mounts, bind + "\n");
        EXPECT_EQ(FillDirectoriesIn(bind), std::vector<std::string>{});
        items.clear();
        // Cancelled, it is unmounted all the same.
        host.CancelAfterUpdates(1);
        EXPECT_EQ(shredder.DestroyFreeSpace('E', false), soCancelled);
        mounts.clear();
        RunCommand("findmnt -rn -o TARGET -S '" + card.Device() + "'", &mounts);
        EXPECT_EQ(mounts, bind + "\n");
        host.CancelAfterUpdates(-1);
        items.clear();
    }
    {
        // Mounted again after the bind mount: the second mount is the root.
        ASSERT_EQ(RunCommand("mount '" + card.Device() + "' '" + again + "'"), 0);
        TScriptedHost host;
        EXPECT_EQ(shredder.DestroyFreeSpace('E', true), soSuccess);
        ASSERT_FALSE(items.empty());
        for (const auto& item : items)
            EXPECT_EQ(item.rfind(again + "/~ZARidaz", 0), 0u) << item;
        RunCommand("umount '" + again + "'");
    }
    RunCommand("umount '" + bind + "'");
    EXPECT_EQ(FillDirectoriesIn("/"), systemRootBefore);
    EXPECT_EQ(FillDirectoriesIn("."), std::vector<std::string>{});
}

} // namespace

namespace {

// Deleted data must be gone from every free block, the ones ext4 keeps back
// included, whatever the block size: many small deleted files, each with a
// marker of its own, and the raw device scanned for any of them afterwards.
class ResidueScan : public ::testing::TestWithParam<int> {};

std::string ResidueMarker(int number)
{
    char text[40];
    std::snprintf(text, sizeof text, "<<RESIDUE %05d>>", number);
    std::string marker;
    while (marker.size() < 3000)
        marker += text;
    marker.resize(3000);
    return marker;
}

TEST_P(ResidueScan, NoDeletedMarkerIsLeftAndEveryLiveFileIsIntact)
{
    DW_REQUIRE_ROOT();
    const int blockBytes = GetParam();
    TExt4Card card(64, "-b " + std::to_string(blockBytes) + " -I 256");
    const int64_t reserve = ReservedClusters(card);
    ASSERT_GT(reserve, 0);
    constexpr int kFiles = 2000;
    MakeTree(card.Root(), {"d/"});
    for (int i = 0; i < kFiles; ++i) {
        const std::string marker = ResidueMarker(i);
        WriteFileBytes(card / ("d/f" + std::to_string(i)), std::vector<uint8_t>(marker.begin(), marker.end()));
    }
    ::sync();
    for (int i = 1; i < kFiles; i += 2)
        std::filesystem::remove(card / ("d/f" + std::to_string(i)));
    ::sync();

    TScriptedHost host;
    TShredder shredder;
    shredder.IntMethod = smZeros;
    EXPECT_EQ(shredder.DestroyFreeSpace('E', true), soSuccess);
    EXPECT_EQ(ReservedClusters(card), reserve);
    for (int i = 0; i < kFiles; i += 2) {
        const std::string marker = ResidueMarker(i);
        ASSERT_EQ(ReadFileBytes(card / ("d/f" + std::to_string(i))), std::vector<uint8_t>(marker.begin(), marker.end()))
            << i;
    }
    card.Unmount();
    const auto medium = ReadMedium(card.Device());
    const std::string text(medium.begin(), medium.end());
    std::set<int> deletedLeft;
    for (size_t at = text.find("<<RESIDUE "); at != std::string::npos; at = text.find("<<RESIDUE ", at + 1)) {
        const int number = std::atoi(text.c_str() + at + 10);
        if (number % 2 == 1)
            deletedLeft.insert(number);
    }
    EXPECT_TRUE(deletedLeft.empty()) << deletedLeft.size() << " deleted files can still be read, the first "
                                     << *deletedLeft.begin();
}

INSTANTIATE_TEST_SUITE_P(BlockSizes, ResidueScan, ::testing::Values(1024, 4096),
                         [](const auto& info) { return std::to_string(info.param) + "ByteBlocks"; });

} // namespace
