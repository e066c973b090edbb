// Overwriting and destroying files is where a shredder loses the user's data
// or fails to destroy it: a pass that stops short of the file's last cluster,
// a link written through to a file elsewhere, a locked file overwritten
// anyway, a cancel reported as success, a tree whose files survive with their
// names, lengths or times, or a random rename that repeats or grows a name.
#include "EraseTestSupport.h"
#include "engine/PatternSource.h"
#include "engine/RunContext.h"
#include "erase/OverwritePass.h"
#include "erase/Random.h"
#include "erase/Shredder.h"
#include "platform/DriveTable.h"
#include "platform/File.h"
#include "storage/FileTimes.h"
#include "support/RecordingTarget.h"
#include "support/ScriptedHost.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fcntl.h>
#include <regex>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace erasetest;
using namespace testsupport;

namespace {

constexpr int64_t kMiB = 1048576;

int64_t RoundUp(int64_t size, int64_t cluster)
{
    return (size + cluster - 1) / cluster * cluster;
}

bool AllBytes(const std::vector<uint8_t>& bytes, uint8_t value)
{
    return std::all_of(bytes.begin(), bytes.end(), [value](uint8_t b) { return b == value; });
}

struct TFileCase {
    const char* Name;
    int64_t Size;       // -1: one cluster, -2: one cluster less one byte
    TShredMethod Method;
    uint8_t Expected;   // every byte after the last pass
};

class OverwriteFile : public ::testing::TestWithParam<TFileCase> {};

TEST_P(OverwriteFile, WritesEveryByteUpToTheEndOfTheLastCluster)
{
    const TFileCase& c = GetParam();
    TScriptedHost host;
    TTempDir dir;
    const std::string path = dir / "victim.bin";
    WriteFileBytes(path, {});
    const int64_t cluster = TShredder::GetClusterSize(path);
    ASSERT_GT(cluster, 1);
    const int64_t size = c.Size == -1 ? cluster : c.Size == -2 ? cluster - 1 : c.Size;
    WriteFileBytes(path, PatternBytes(static_cast<size_t>(size), 5));

    TShredder shredder;
    shredder.IntMethod = c.Method;
    ASSERT_EQ(shredder.OverwriteItem(path, false, false, nullptr, true), soSuccess);
    const auto bytes = ReadFileBytes(path);
    EXPECT_EQ(static_cast<int64_t>(bytes.size()), RoundUp(size, cluster));
    EXPECT_TRUE(AllBytes(bytes, c.Expected));
    ASSERT_EQ(host.Progress().size(), 1u);
    EXPECT_TRUE(host.Progress()[0]->Shown);
    EXPECT_TRUE(host.Progress()[0]->Destroyed);
    EXPECT_EQ(host.Progress()[0]->Max64, RoundUp(size, cluster));
}

INSTANTIATE_TEST_SUITE_P(Sizes, OverwriteFile,
                         ::testing::Values(TFileCase{"OneByte", 1, smZeros, 0x00},
                                           TFileCase{"ClusterLessOne", -2, smOnes, 0xFF},
                                           TFileCase{"OneCluster", -1, smZeros, 0x00},
                                           TFileCase{"ThreeMiBAndFive", 3 * kMiB + 5, smZeros, 0x00},
                                           TFileCase{"Empty", 0, smOnes, 0xFF}),
                         [](const auto& info) { return std::string(info.param.Name); });

// Every pass is one transfer through the loop: the pass's block written at
// consecutive offsets up to the pass's length (the last write cut), one
// flush once all of it is written and none after a pass that stopped, a
// cancel poll before every write, and a stop asked after the last write
// leaving the pass whole.
TEST(OverwritePass, WritesItsBlockToTheEndThenFlushesOnce)
{
    constexpr int64_t kPass = 2 * kMiB + kMiB / 2;
    const std::vector<char> block(kMiB, '\x5A');
    struct TCase {
        const char* Name;
        int StopAtCheckpoint; // -1: never
        int64_t RefuseAt;     // -1: takes everything
        bool Flush;
        TTransferEnd End;
        int64_t Bytes;
        std::vector<int64_t> Checkpoints;
        std::vector<int64_t> Flushes;
    } cases[] = {
        {"Whole", -1, -1, true, TTransferEnd::teLimit, kPass, {0, kMiB, 2 * kMiB, kPass}, {kPass}},
        {"LastPassOfAnOuterOperation", -1, -1, false, TTransferEnd::teLimit, kPass, {0, kMiB, 2 * kMiB, kPass}, {}},
        {"StopBeforeTheFirstWrite", 0, -1, true, TTransferEnd::teCancelled, 0, {0}, {}},
        {"StopAfterTheFirstWrite", 1, -1, true, TTransferEnd::teCancelled, kMiB, {0, kMiB}, {}},
        {"StopAfterTheLastWrite", 3, -1, true, TTransferEnd::teLimit, kPass, {0, kMiB, 2 * kMiB, kPass}, {kPass}},
        {"TheItemRefusesMidWrite", -1, kMiB + 4096, true, TTransferEnd::teTargetRefused, kMiB + 4096, {0, kMiB}, {}},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        TPatternSource data(block.data(), block.size());
        TRecordingTarget item;
        item.RefuseAt = c.RefuseAt;
        std::vector<int64_t> checkpoints;
        TRunContext run([&](int64_t bytes, int64_t) {
            checkpoints.push_back(bytes);
            return static_cast<int>(checkpoints.size()) - 1 == c.StopAtCheckpoint;
        });
        const TTransferResult result = RunOverwritePass(data, item, kPass, block.size(), c.Flush, run);
        EXPECT_EQ(result.End, c.End);
        EXPECT_EQ(result.Bytes, c.Bytes);
        EXPECT_EQ(item.Taken(), c.Bytes);
        EXPECT_TRUE(std::all_of(item.Data.begin(), item.Data.end(), [](char b) { return b == '\x5A'; }));
        for (size_t i = 0; i < item.Writes.size(); ++i) {
            const int64_t at = static_cast<int64_t>(i) * kMiB;
            EXPECT_EQ(item.Writes[i].Offset, at);
            EXPECT_EQ(static_cast<int64_t>(item.Writes[i].Bytes), std::min(kMiB, kPass - at));
        }
        EXPECT_EQ(checkpoints, c.Checkpoints);
        EXPECT_EQ(item.Flushes, c.Flushes);
        if (c.End == TTransferEnd::teTargetRefused) {
            EXPECT_EQ(result.AtByte, c.RefuseAt);
            EXPECT_EQ(result.Error, EIO);
        }
    }

    // An application's generator is asked once per write, and a pass of no
    // bytes asks it nothing; one that makes no data fails the pass.
    int calls = 0;
    TPatternSource asked([&](char* buffer, size_t count, int64_t) {
        std::fill_n(buffer, count, '\x01');
        return ++calls < 3;
    }, false);
    TRecordingTarget item;
    TRunContext run([](int64_t, int64_t) { return false; });
    EXPECT_EQ(RunOverwritePass(asked, item, 0, kMiB, true, run).End, TTransferEnd::teLimit);
    EXPECT_EQ(calls, 0);
    EXPECT_TRUE(item.Writes.empty() && item.Flushes.empty());
    const TTransferResult failed = RunOverwritePass(asked, item, 4 * kMiB, kMiB, true, run);
    EXPECT_EQ(failed.End, TTransferEnd::teSourceFailed);
    EXPECT_EQ(failed.Bytes, 2 * kMiB);
    EXPECT_EQ(calls, 3);
    EXPECT_TRUE(item.Flushes.empty());
}

// US DoD (E) ends with its random pass: the pass is made once and written
// block after block, so every MiB of the file holds the same block, which
// is the sequence's next MiB after the passes before drew none.
TEST(OverwriteFileData, ARandomPassRepeatsItsOneBlockAndReportsEveryPass)
{
    TScriptedHost host;
    TTempDir dir;
    const std::string path = dir / "a.txt";
    WriteFileBytes(path, PatternBytes(3 * kMiB, 2));
    TShredder shredder;
    shredder.IntMethod = smUSDOD_E;
    std::vector<std::pair<int32_t, int32_t>> passes;
    shredder.OnStartingFileOverwritePass = [&](TShredder&, const std::string& item, int32_t pass, int32_t total) {
        EXPECT_EQ(item, path);
        passes.emplace_back(pass, total);
    };
    ResetRandomSeedForTests();
    ASSERT_EQ(shredder.OverwriteItem(path, false, true, nullptr, true), soSuccess);

    EXPECT_EQ(passes, (std::vector<std::pair<int32_t, int32_t>>{{1, 3}, {2, 3}, {3, 3}}));
    ResetRandomSeedForTests();
    std::vector<uint8_t> block(kMiB);
    RandomFill(block.data(), block.size());
    const auto bytes = ReadFileBytes(path);
    ASSERT_EQ(bytes.size(), 3u * kMiB);
    for (int i = 0; i < 3; ++i)
        EXPECT_TRUE(std::equal(block.begin(), block.end(), bytes.begin() + i * kMiB)) << "MiB " << i;
    const auto& captions = host.Progress()[0]->Captions;
    ASSERT_EQ(captions.size(), 3u);
    EXPECT_EQ(captions[1], "Shredding (US DoD 5220.22-M (E) pass 2/3) " + path);
    // The window's estimate covers all three passes.
    EXPECT_EQ(host.Progress()[0]->Passes, passes);
    EXPECT_FALSE(host.Progress()[0]->Shown); // silent
}

TEST(OverwriteFileData, AnApplicationsDataIsAskedForBeforeEveryWrite)
{
    TScriptedHost host;
    TTempDir dir;
    const std::string path = dir / "custom.bin";
    WriteFileBytes(path, PatternBytes(2 * kMiB + 1, 3));
    TShredder shredder;
    shredder.IntMethod = smGutmann; // not consulted
    shredder.IntPasses = 2;
    int calls = 0;
    shredder.OnOverwriteDataReq = [&](TShredder&, int32_t pass, uint32_t bytes, bool&, TShredBlock& block) {
        EXPECT_EQ(bytes, block.size());
        std::fill(block.begin(), block.end(), static_cast<uint8_t>(0x30 + pass * 16 + calls++ % 16));
    };
    ASSERT_EQ(shredder.OverwriteItem(path, false, true, nullptr, true), soSuccess);
    // Gutmann's fixed count is the method's, not the handler's: 35 passes of
    // three blocks each (the file grew to its cluster's end).
    EXPECT_EQ(calls, 35 * 3);
    EXPECT_EQ(host.Progress()[0]->Captions[0].rfind("Shredding (Custom pass 1/35) ", 0), 0u);

    shredder.OnOverwriteDataReq = [](TShredder&, int32_t, uint32_t, bool& ok, TShredBlock&) { ok = false; };
    const auto before = ReadFileBytes(path);
    EXPECT_EQ(shredder.OverwriteItem(path, false, true, nullptr, true), soFailed);
    EXPECT_EQ(ReadFileBytes(path), before);
}

TEST(OverwriteFileData, NoPassesWriteNothingAndSucceed)
{
    TScriptedHost host;
    TTempDir dir;
    const std::string path = dir / "kept.bin";
    const auto bytes = PatternBytes(1000, 4);
    WriteFileBytes(path, bytes);
    TShredder shredder;
    shredder.IntMethod = smZeros;
    shredder.IntPasses = 0;
    EXPECT_EQ(shredder.OverwriteItem(path, false, true, nullptr, true), soSuccess);
    EXPECT_EQ(ReadFileBytes(path), bytes);
}

// Cancel after a given number of position updates: one at the pass's
// start, then one before every block.
TEST(OverwriteFileCancel, StopsMidPassAndStillDestroysAnItemNotToBeLeft)
{
    TTempDir dir;
    for (bool leave : {true, false}) {
        TScriptedHost host;
        host.CancelAfterUpdates(4);
        const std::string path = dir / (leave ? "leave.bin" : "destroy.bin");
        const auto original = PatternBytes(4 * kMiB, 6);
        WriteFileBytes(path, original);
        TShredder shredder;
        shredder.IntMethod = smOnes;
        EXPECT_EQ(shredder.OverwriteItem(path, false, false, nullptr, leave), soCancelled);
        if (!leave) {
            // Renamed and deleted: only the first round's file is left.
            std::vector<std::string> left;
            for (const auto& entry : std::filesystem::directory_iterator(dir.Path()))
                left.push_back(entry.path().filename().string());
            EXPECT_EQ(left, std::vector<std::string>{"leave.bin"});
            continue;
        }
        const auto bytes = ReadFileBytes(path);
        ASSERT_EQ(bytes.size(), original.size());
        // Two blocks were written before the fourth update asked to stop.
        EXPECT_TRUE(AllBytes({bytes.begin(), bytes.begin() + 2 * kMiB}, 0xFF));
        EXPECT_TRUE(std::equal(bytes.begin() + 2 * kMiB, bytes.end(), original.begin() + 2 * kMiB));
    }
}

TEST(OverwriteFileCancel, TheApplicationsPollStopsTheOverwrite)
{
    TScriptedHost host;
    TTempDir dir;
    const std::string path = dir / "polled.bin";
    const auto original = PatternBytes(3 * kMiB, 7);
    WriteFileBytes(path, original);
    TShredder shredder;
    shredder.IntMethod = smZeros;
    int polls = 0;
    shredder.OnCheckForUserCancel = [&](TShredder&, bool& cancel) { cancel = cancel || ++polls == 3; };
    EXPECT_EQ(shredder.OverwriteItem(path, false, true, nullptr, true), soCancelled);
    // Polled at the pass's start and before every block: the third poll
    // came after the first block.
    const auto bytes = ReadFileBytes(path);
    EXPECT_TRUE(AllBytes({bytes.begin(), bytes.begin() + kMiB}, 0x00));
    EXPECT_TRUE(std::equal(bytes.begin() + kMiB, bytes.end(), original.begin() + kMiB));
}

// An item that cannot be opened exclusively, or is no ordinary file, is not
// written; a link is never followed to its target.
TEST(OverwriteFileRefusal, LinksLockedAndMissingFilesAreNotWritten)
{
    TScriptedHost host;
    TTempDir dir;
    const std::string target = dir / "target.bin";
    const auto original = PatternBytes(5000, 8);
    WriteFileBytes(target, original);
    std::filesystem::create_symlink(target, dir / "link");
    TShredder shredder;
    shredder.IntMethod = smZeros;
    EXPECT_EQ(shredder.OverwriteItem(dir / "link", false, true, nullptr, true), soFailed);
    EXPECT_EQ(ReadFileBytes(target), original);
    EXPECT_EQ(shredder.OverwriteItem(dir / "missing", false, true, nullptr, true), soFailed);

    const int other = ::open(target.c_str(), O_RDONLY);
    ASSERT_EQ(::flock(other, LOCK_EX), 0);
    EXPECT_EQ(shredder.OverwriteItem(target, false, true, nullptr, true), soFailed);
    ::close(other);
    EXPECT_EQ(ReadFileBytes(target), original);

    // A link destroyed as an item goes; its target stays.
    EXPECT_EQ(shredder.OverwriteItem(dir / "link", false, true, nullptr, false), soFailed);
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(dir / "link")));
    EXPECT_EQ(ReadFileBytes(target), original);
}

// Whatever stops the passes other than the user is a failure with its
// cause, never a cancel: the user would think the data gone at their word.
TEST(OverwriteFileErrors, AreFailuresWithTheirCauseNeverCancels)
{
    TScriptedHost host;
    TTempDir dir;
    const std::string path = dir / "victim.bin";
    WriteFileBytes(path, PatternBytes(5000, 8));
    {
        TShredder shredder;
        shredder.OnOverwriteDataReq = [](TShredder&, int32_t, uint32_t, bool&, TShredBlock&) {
            throw std::runtime_error("the generator broke");
        };
        EXPECT_EQ(shredder.OverwriteItem(path, false, true, nullptr, true), soFailed);
        EXPECT_EQ(shredder.LastFailure().Detail, path + ": the generator broke");
    }
    {
        const int other = ::open(path.c_str(), O_RDONLY);
        ASSERT_EQ(::flock(other, LOCK_EX), 0);
        TShredder shredder;
        EXPECT_EQ(shredder.OverwriteItem(path, false, true, nullptr, true), soFailed);
        ::close(other);
        EXPECT_EQ(shredder.LastFailure().Cause, scBusy);
        EXPECT_NE(shredder.LastFailure().Detail.find(path), std::string::npos) << shredder.LastFailure().Detail;
    }
    EXPECT_EQ(ReadFileBytes(path), PatternBytes(5000, 8));
}

TEST(OverwriteFileRefusal, ADevicePathOnlyWhenItIsOne)
{
    TScriptedHost host;
    TShredder shredder;
    TTempDir dir;
    WriteFileBytes(dir / "f", {1, 2, 3});
    EXPECT_EQ(shredder.DestroyDevice(dir / "f", false, true), soFailed);
    EXPECT_EQ(ReadFileBytes(dir / "f"), (std::vector<uint8_t>{1, 2, 3}));
    EXPECT_TRUE(host.Progress().empty());
    EXPECT_TRUE(TShredder::IsRawDevicePath("\\\\.\\E:"));
    EXPECT_EQ(TShredder::DeviceDriveLetter("\\\\.\\E:"), 'E');
    EXPECT_EQ(TShredder::DeviceDriveLetter(dir / "f"), '\0');
    EXPECT_EQ(TShredder::GetClusterSize("\\\\.\\E:"), 1);
    EXPECT_EQ(TShredder::GetClusterSize(dir / "missing"), 1);
}

// A raw name that holds "\\.\" but is no drive's Device path (here a file of
// that name in the current folder) has no drive letter: its length is never
// taken from the drive whose letter its fifth character happens to be.
TEST(OverwriteFileRefusal, ARawNameBorrowsNoDrivesLength)
{
    TScriptedHost host;
    TTempDir dir;
    WriteFileBytes(dir / "p.img", std::vector<uint8_t>(kMiB, 0));
    TScopedEnv drives(platform::kDrivesVariable, "P=" + (dir / "p.img"));
    const std::string name = "\\\\.\\Pipe";
    WriteFileBytes(dir / name, {1, 2, 3});
    const std::string before = std::filesystem::current_path();
    ASSERT_EQ(::chdir(dir.Path().c_str()), 0);
    EXPECT_TRUE(TShredder::IsRawDevicePath(name));
    EXPECT_EQ(TShredder::DeviceDriveLetter(name), '\0');
    TShredder shredder;
    shredder.IntMethod = smZeros;
    EXPECT_EQ(shredder.DestroyDevice(name, false, true), soFailed);
    ASSERT_EQ(::chdir(before.c_str()), 0);
    EXPECT_EQ(ReadFileBytes(dir / name), (std::vector<uint8_t>{1, 2, 3}));
}

TEST(RandomizeFilename, KeepsTheLengthAndOnlyTheLastDot)
{
    TTempDir dir;
    TShredder shredder;
    const struct {
        const char* Name;
        const char* Shape;
    } cases[] = {{"a.b.c", "[A-Z]{3}\\.[A-Z]"}, {"report", "[A-Z]{6}"}, {".hidden", "\\.[A-Z]{6}"},
                 {"x.", "[A-Z]\\."},         {"~VOVazo.12", "[A-Z]{7}\\.[A-Z]{2}"}};
    for (const auto& c : cases) {
        const std::string name = shredder.RandomizeFilename(dir.Path() + "/", c.Name);
        EXPECT_TRUE(std::regex_match(name, std::regex(c.Shape))) << c.Name << " -> " << name;
    }
}

TEST(RandomizeFilename, GivesUpAfterFiveNamesInARowExist)
{
    TTempDir dir;
    TShredder shredder;
    ResetRandomSeedForTests(99);
    std::vector<std::string> drawn;
    for (int i = 0; i < 5; ++i)
        drawn.push_back(shredder.RandomizeFilename(dir.Path() + "/", "ab.c"));
    for (size_t i = 0; i < 4; ++i)
        WriteFileBytes(dir / drawn[i], {});
    ResetRandomSeedForTests(99);
    EXPECT_EQ(shredder.RandomizeFilename(dir.Path() + "/", "ab.c"), drawn[4]);
    WriteFileBytes(dir / drawn[4], {});
    ResetRandomSeedForTests(99);
    EXPECT_EQ(shredder.RandomizeFilename(dir.Path() + "/", "ab.c"), "");
}

// Every entry of a tree goes, hidden ones and links included; a link's
// target outside the tree is not touched.
TEST(DestroyFileOrDir, RemovesATreeWithoutFollowingItsLinks)
{
    TScriptedHost host;
    TTempDir dir;
    const std::string outside = dir / "outside.txt";
    WriteFileBytes(outside, PatternBytes(3000, 1));
    const std::string tree = dir / "tree";
    MakeTree(tree, {"a.txt", "sub/b.txt", "sub/deeper/c.txt", ".hidden/d.txt", "empty/", "sub/.e"});
    std::filesystem::create_symlink(outside, tree + "/sub/link-to-file");
    std::filesystem::create_directory_symlink(dir.Path(), tree + "/link-to-dir");
    ::mkfifo((tree + "/pipe").c_str(), 0600);

    TShredder shredder;
    EXPECT_EQ(shredder.DestroyFileOrDir(tree), soSuccess);
    EXPECT_FALSE(std::filesystem::exists(tree));
    // Nothing but the file outside is left in the folder: every renamed entry went too.
    std::vector<std::string> left;
    for (const auto& entry : std::filesystem::directory_iterator(dir.Path()))
        left.push_back(entry.path().filename().string());
    EXPECT_EQ(left, std::vector<std::string>{"outside.txt"});
    EXPECT_EQ(ReadFileBytes(outside), PatternBytes(3000, 1));
    EXPECT_EQ(shredder.DestroyFileOrDir(tree), soFailed); // gone already
}

TEST(FileTimes, DosDateTimesAreLocalTimes)
{
    time_t stamp = 0;
    ASSERT_TRUE(DosDateTimeToUnixTime(0x00210000, stamp));
    std::tm local{};
    localtime_r(&stamp, &local);
    EXPECT_EQ(local.tm_year, 80);
    EXPECT_EQ(local.tm_mon, 0);
    EXPECT_EQ(local.tm_mday, 1);
    EXPECT_EQ(local.tm_hour, 0);
    EXPECT_EQ(local.tm_min, 0);
    // 2024-03-05 14:07:10: date 44 << 9 | 3 << 5 | 5, time 14 << 11 | 7 << 5 | 5.
    ASSERT_TRUE(DosDateTimeToUnixTime((44u << 25) | (3u << 21) | (5u << 16) | (14u << 11) | (7u << 5) | 5u, stamp));
    localtime_r(&stamp, &local);
    EXPECT_EQ(local.tm_year, 124);
    EXPECT_EQ(local.tm_hour, 14);
    EXPECT_EQ(local.tm_sec, 10);
    EXPECT_FALSE(DosDateTimeToUnixTime(0x00000000, stamp)); // month 0
}

} // namespace

namespace {

// The outside free-space shredder is started without a shell: its words
// as written, the drive letter (as given) in place of %s.
TEST(ExternalFreeSpaceShredder, StartsTheProgramWithTheLetterAndNoShell)
{
    TScriptedHost host;
    TTempDir dir;
    TShredder shredder;
    shredder.FreeUseInt = false;
    shredder.ExtFreeSpaceExe = "touch \"" + dir.Path() + "/ran on %s\" " + dir.Path() + "/second;third";
    EXPECT_EQ(shredder.DestroyFreeSpace('e', false), soSuccess);
    for (int i = 0; i < 500 && !FileExists(dir / "second;third"); ++i)
        ::usleep(10000);
    EXPECT_TRUE(FileExists(dir / "ran on e"));
    EXPECT_TRUE(FileExists(dir / "second;third"));
    EXPECT_TRUE(host.Messages().empty());
    EXPECT_TRUE(host.Progress().empty());

    shredder.ExtFreeSpaceExe = dir.Path() + "/no-such-shredder %s";
    host.Answer({mrOk});
    EXPECT_EQ(shredder.DestroyFreeSpace('E', false), soFailed);
    ASSERT_EQ(host.Messages().size(), 1u);
    EXPECT_EQ(host.Messages()[0].Text, "Error running external (3rd party) free space shredder");
    EXPECT_EQ(host.Messages()[0].Type, mtError);
    EXPECT_EQ(host.Messages()[0].Buttons, Buttons({mbOK}));
}

// A virtual drive's root is its mount= folder; without one (or with one
// that does not exist) free space and file slack fail at once.
TEST(VirtualDriveRoot, IsTheMountFolderOrNone)
{
    TTempDir dir;
    std::filesystem::create_directories(dir / "root/sub");
    WriteFileBytes(dir / "root/sub/a.txt", PatternBytes(5000, 3));
    TScopedEnv drives(platform::kDrivesVariable, "E=" + (dir / "e.img") + ",size=1M,mount=" + (dir / "root") +
                                                     ";F=" + (dir / "f.img") + ",size=1M;G=" + (dir / "g.img") +
                                                     ",size=1M,mount=" + (dir / "missing"));
    TScriptedHost host;
    TShredder shredder;
    EXPECT_EQ(shredder.DestroyFileSlack('E', true), soSuccess);
    EXPECT_EQ(host.Progress().at(0)->Max64, 1);
    EXPECT_EQ(ReadFileBytes(dir / "root/sub/a.txt"), PatternBytes(5000, 3));
    for (char letter : {'F', 'G', 'H'}) {
        EXPECT_EQ(shredder.DestroyFileSlack(letter, true), soFailed) << letter;
        EXPECT_EQ(shredder.DestroyFreeSpace(letter, true), soFailed) << letter;
    }
    EXPECT_EQ(host.Progress().size(), 1u);
}

} // namespace
