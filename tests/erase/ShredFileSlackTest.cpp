// The slack after a file's end can hold data of files deleted long ago. A
// slack wipe that misses it leaves that data, one that writes into the file
// or leaves it longer, with another time or permissions, damages the user's
// files, and one that wanders into hidden folders, other file systems or
// through links touches what it must not. The marker is planted through the
// raw device in the file's last block past its end (ext4 itself zeroes that
// tail when a file is cut), so a wipe that writes nothing is caught.
#include "EraseTestSupport.h"
#include "erase/Shredder.h"
#include "support/ScriptedHost.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fcntl.h>
#include <filesystem>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace erasetest;
using namespace testsupport;

namespace {

constexpr int64_t kBlock = 4096;

struct TPlanted {
    std::string Name;              // below the card's root
    std::vector<uint8_t> Contents;
    std::vector<uint8_t> Marker;   // in its slack; empty for none
    int64_t MarkerAt = -1;         // offset on the device
};

class FileSlack : public ::testing::Test {
protected:
    void SetUp() override
    {
        DW_REQUIRE_ROOT();
        Card = std::make_unique<TExt4Card>(16);
        MakeTree(Card->Root(), {".hidden/", "sub/"});
        Files = {{"plain.txt", PatternBytes(5000, 1), MarkerBytes("plain")},
                 {"readonly.txt", PatternBytes(6000, 2), MarkerBytes("readonly")},
                 {".hidden/inside.txt", PatternBytes(5000, 3), MarkerBytes("hidden")},
                 {"locked.txt", PatternBytes(7000, 4), MarkerBytes("locked")},
                 {"immutable.txt", PatternBytes(3000, 7), MarkerBytes("immutable")},
                 {"aligned.bin", PatternBytes(2 * kBlock, 5), {}},
                 {"sub/deep.txt", PatternBytes(100, 6), MarkerBytes("deep")}};
        for (const auto& file : Files)
            WriteFileBytes(*Card / file.Name, file.Contents);
        Card->Unmount();
        for (auto& file : Files) {
            if (file.Marker.empty())
                continue;
            std::string block;
            const int64_t lastBlock = static_cast<int64_t>(file.Contents.size()) / kBlock;
            ASSERT_EQ(RunCommand("debugfs -R 'bmap /" + file.Name + " " + std::to_string(lastBlock) + "' '" +
                                     Card->Device() + "' 2>/dev/null",
                                 &block),
                      0);
            file.MarkerAt = std::stoll(block) * kBlock + static_cast<int64_t>(file.Contents.size()) % kBlock + 16;
            const int device = ::open(Card->Device().c_str(), O_WRONLY);
            ASSERT_EQ(::pwrite(device, file.Marker.data(), file.Marker.size(), file.MarkerAt),
                      static_cast<ssize_t>(file.Marker.size()));
            ::fsync(device);
            ::close(device);
        }
        Card->Mount();
        // Odd seconds and nanoseconds, which a time rounded to even seconds loses.
        for (const auto& file : Files) {
            const timespec times[2] = {{1600000001, 111111111}, {1700000001, 123456789}};
            ASSERT_EQ(::utimensat(AT_FDCWD, (*Card / file.Name).c_str(), times, 0), 0);
        }
        ::chmod((*Card / "readonly.txt").c_str(), 0444);
        Outside = Dir / "outside.txt";
        WriteFileBytes(Outside, PatternBytes(5000, 9));
        std::filesystem::create_symlink(Outside, *Card / "link-out");
        const auto medium = ReadMedium(Card->Device());
        for (const auto& file : Files) {
            if (file.Marker.empty())
                continue;
            ASSERT_EQ(FindBytes(medium, file.Marker), file.MarkerAt) << "marker of " << file.Name;
        }
    }

    const TPlanted& File(const std::string& name) const
    {
        for (const auto& file : Files)
            if (file.Name == name)
                return file;
        throw std::logic_error(name);
    }

    TTempDir Dir;
    std::unique_ptr<TExt4Card> Card;
    std::vector<TPlanted> Files;
    std::string Outside;
};

TEST_F(FileSlack, WipesTheSlackAndGivesEachFileBackItsLengthTimeAndPermissions)
{
    // Another program holds one file, and one is immutable: both are listed,
    // untouched, and the wipe did not complete.
    const int holder = ::open((*Card / "locked.txt").c_str(), O_RDONLY);
    ASSERT_EQ(::flock(holder, LOCK_EX), 0);
    ASSERT_EQ(RunCommand("chattr +i '" + (*Card / "immutable.txt") + "'"), 0);
    struct stat outsideBefore {};
    ::lstat(Outside.c_str(), &outsideBefore);

    TScriptedHost host;
    TShredder shredder;
    shredder.IntMethod = smUSDOD_E;
    EXPECT_EQ(shredder.DestroyFileSlack('e', false), soFailed);
    ::close(holder);

    ASSERT_EQ(host.FileLists().size(), 1u);
    EXPECT_EQ(host.FileLists()[0].Title, "The following files could not have their slack space shredded:");
    std::vector<std::string> listed = host.FileLists()[0].Files;
    std::sort(listed.begin(), listed.end());
    EXPECT_EQ(listed, (std::vector<std::string>{*Card / "immutable.txt", *Card / "locked.txt"}));
    EXPECT_EQ(shredder.LastFailure().FilesNotWiped, 2);
    const auto& progress = *host.Progress().at(0);
    EXPECT_EQ(progress.Captions.at(0), "Shredding file slack on drive E:");
    // Every file the walk meets counts: the six outside hidden folders and the link.
    EXPECT_EQ(progress.Max64, 7);
    EXPECT_EQ(progress.Positions.back(), 7);
    EXPECT_EQ(progress.Unit, TProgressUnit::puFiles);
    EXPECT_TRUE(progress.Shown);

    for (const auto& file : Files) {
        const std::string path = *Card / file.Name;
        EXPECT_EQ(ReadFileBytes(path), file.Contents) << file.Name;
        struct stat st {};
        ASSERT_EQ(::stat(path.c_str(), &st), 0);
        EXPECT_EQ(st.st_mtim.tv_sec, 1700000001) << file.Name;
        EXPECT_EQ(st.st_mtim.tv_nsec, 123456789) << file.Name;
        EXPECT_EQ(st.st_mode & 07777, file.Name == "readonly.txt" ? 0444u : 0644u) << file.Name;
    }
    struct stat outsideAfter {};
    ::lstat(Outside.c_str(), &outsideAfter);
    EXPECT_EQ(outsideAfter.st_ctim.tv_nsec, outsideBefore.st_ctim.tv_nsec);
    EXPECT_EQ(ReadFileBytes(Outside), PatternBytes(5000, 9));
    EXPECT_FALSE(FileExists(*Card / "~ZARidaz.jnl"));

    RunCommand("chattr -i '" + (*Card / "immutable.txt") + "'");
    Card->Unmount();
    const auto medium = ReadMedium(Card->Device());
    for (const char* gone : {"plain.txt", "readonly.txt", "sub/deep.txt"})
        EXPECT_EQ(FindBytes(medium, File(gone).Marker), -1) << gone;
    // Not visited (a hidden folder), or listed: their slack stays.
    for (const char* kept : {".hidden/inside.txt", "locked.txt", "immutable.txt"})
        EXPECT_EQ(FindBytes(medium, File(kept).Marker), File(kept).MarkerAt) << kept;
}

// ext4 zeroes the tail of a file's last block when the wipe cuts the file
// back, which alone would hide a wipe that writes nothing: each pass must be
// on the medium, in the slack, before the next one is made.
TEST_F(FileSlack, EachPassReachesTheMediumInTheSlack)
{
    TScriptedHost host;
    TShredder shredder;
    shredder.IntMethod = smRCMP; // three passes, their data from the handler
    const TPlanted& plain = File("plain.txt");
    std::vector<std::vector<uint8_t>> seen;
    shredder.OnOverwriteDataReq = [&](TShredder&, int32_t pass, uint32_t, bool&, TShredBlock& block) {
        // Once the file is cut back, ext4's zeros follow; they are not a pass.
        const auto now = ReadMedium(Card->Device(), plain.MarkerAt, 64);
        if (pass > 1 && now != plain.Marker && now != std::vector<uint8_t>(64, 0))
            seen.push_back(now);
        std::fill(block.begin(), block.end(), static_cast<uint8_t>(0x50 + pass));
    };
    EXPECT_EQ(shredder.DestroyFileSlack('E', true), soSuccess);
    // Passes 1 and 2 of plain.txt, seen when its passes 2 and 3 asked for
    // data; later files may still see its pass 3 until the cut's zeros land.
    ASSERT_GE(seen.size(), 2u);
    EXPECT_EQ(seen[0], std::vector<uint8_t>(64, 0x51));
    EXPECT_EQ(seen[1], std::vector<uint8_t>(64, 0x52));
    for (size_t i = 2; i < seen.size(); ++i)
        EXPECT_EQ(seen[i], std::vector<uint8_t>(64, 0x53));
}

// A pass that cannot be written is reported in the list (shown unless
// silent) and fails the wipe, and the file still gets its length and time
// back.
TEST_F(FileSlack, AFailedPassIsReported)
{
    TShredder shredder;
    shredder.IntMethod = smZeros;
    std::vector<std::string> asked;
    int calls = 0;
    shredder.OnOverwriteDataReq = [&](TShredder&, int32_t, uint32_t bytes, bool& ok, TShredBlock&) {
        EXPECT_EQ(bytes, static_cast<uint32_t>(kBlock));
        ok = ++calls != 2;
    };
    {
        TScriptedHost host;
        EXPECT_EQ(shredder.DestroyFileSlack('E', false), soFailed);
        EXPECT_EQ(shredder.LastFailure().FilesNotWiped, 1);
        ASSERT_EQ(host.FileLists().size(), 1u);
        EXPECT_EQ(host.FileLists()[0].Title, "The following files could not have their slack space shredded:");
        ASSERT_EQ(host.FileLists()[0].Files.size(), 1u);
        const std::string reported = host.FileLists()[0].Files[0];
        EXPECT_EQ(reported.rfind(Card->Root() + "/", 0), 0u) << reported;
        bool known = false;
        for (const auto& file : Files)
            if (reported == *Card / file.Name) {
                known = true;
                EXPECT_EQ(ReadFileBytes(reported), file.Contents);
                struct stat st {};
                ::stat(reported.c_str(), &st);
                EXPECT_EQ(st.st_mtim.tv_nsec, 123456789);
            }
        EXPECT_TRUE(known) << reported;
    }
    {
        calls = 0;
        TScriptedHost host;
        EXPECT_EQ(shredder.DestroyFileSlack('E', true), soFailed);
        EXPECT_TRUE(host.FileLists().empty());
    }
}

// Files of another file system mounted below the drive's root are not the
// drive's: they are passed over untouched.
TEST_F(FileSlack, AnotherFileSystemMountedInsideIsLeftAlone)
{
    const std::string image = Dir / "nested.img";
    ASSERT_EQ(RunCommand("truncate -s 4M '" + image + "' && mkfs.ext4 -q -F '" + image + "' >/dev/null 2>&1"), 0);
    TLoopDevice loop(image);
    TMount nested(loop.Device(), *Card / "nested");
    WriteFileBytes(*Card / "nested/theirs.txt", PatternBytes(3000, 7));
    struct stat before {};
    ::stat((*Card / "nested/theirs.txt").c_str(), &before);

    TScriptedHost host;
    TShredder shredder;
    EXPECT_EQ(shredder.DestroyFileSlack('E', true), soSuccess);
    struct stat after {};
    ::stat((*Card / "nested/theirs.txt").c_str(), &after);
    EXPECT_EQ(after.st_ctim.tv_sec, before.st_ctim.tv_sec);
    EXPECT_EQ(after.st_ctim.tv_nsec, before.st_ctim.tv_nsec);
    EXPECT_EQ(after.st_mode & 07777, before.st_mode & 07777);
}

TEST_F(FileSlack, ACancelStopsTheWalkAfterTheCurrentFile)
{
    TScriptedHost host;
    host.CancelAfterUpdates(3); // the first position, then two files
    TShredder shredder;
    EXPECT_EQ(shredder.DestroyFileSlack('E', true), soCancelled);
    EXPECT_EQ(host.Progress().at(0)->Positions, (std::vector<int64_t>{0, 1, 2}));
}

} // namespace
