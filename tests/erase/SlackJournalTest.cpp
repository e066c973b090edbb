// The slack wipe's journal is all that stands between a kill and a damaged
// file: a record that does not read back exactly, a torn slot taken for a
// record, or a put-back that cuts a file the user changed since (or another
// file now at that path) would do the damage itself. These run on ordinary
// folders, as a virtual drive's mount= folder.
#include "EraseTestSupport.h"
#include "erase/Shredder.h"
#include "erase/SlackJournal.h"
#include "platform/DriveTable.h"
#include "platform/FileSystem.h"
#include "support/ScriptedHost.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <functional>
#include <sys/stat.h>
#include <unistd.h>

using namespace erasetest;
using namespace testsupport;

namespace {

TEST(SlackRecord, ReadsBackExactlyAndATornOneIsNoRecord)
{
    TSlackRecord record;
    record.Sequence = 7;
    record.RelativePath = "DCIM/a b\n%c\xc3\xa9.jpg";
    record.Inode = 1234567;
    record.OriginalBytes = 5001;
    record.GrownBytes = 8192;
    record.Mode = 0100444;
    record.Modified = {1700000001, 123456789};
    record.Born = {1690000002, 5};
    const std::string slot = EncodeSlackRecord(record) + std::string(100, '\0');
    const auto back = DecodeSlackRecord(slot);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->Sequence, 7u);
    EXPECT_EQ(back->RelativePath, record.RelativePath);
    EXPECT_EQ(back->Inode, record.Inode);
    EXPECT_EQ(back->OriginalBytes, 5001);
    EXPECT_EQ(back->GrownBytes, 8192);
    EXPECT_EQ(back->Mode, 0444u);
    EXPECT_EQ(back->Modified.tv_sec, 1700000001);
    EXPECT_EQ(back->Modified.tv_nsec, 123456789);
    EXPECT_EQ(back->Born.tv_sec, 1690000002);
    EXPECT_EQ(back->Born.tv_nsec, 5);
    // Any byte changed, or the record cut anywhere, is no record.
    for (size_t at = 0; at + 1 < slot.find('\n') + 1; at += 5) {
        std::string torn = slot;
        torn[at] = static_cast<char>(torn[at] ^ 0x10);
        EXPECT_FALSE(DecodeSlackRecord(torn)) << at;
        EXPECT_FALSE(DecodeSlackRecord(slot.substr(0, at))) << at;
    }
    EXPECT_FALSE(DecodeSlackRecord(std::string(16384, '\0')));
}

TEST(SlackJournal, TheNewestWholeRecordStands)
{
    TTempDir dir;
    const std::string root = dir.Path() + "/";
    auto journal = TSlackJournal::Create(root, std::nullopt);
    ASSERT_TRUE(journal);
    EXPECT_FALSE(TSlackJournal::Create(root, std::nullopt)); // one at a time
    TSlackRecord first;
    first.RelativePath = "first";
    TSlackRecord second;
    second.RelativePath = "second";
    ASSERT_TRUE(journal->Record(first));
    ASSERT_TRUE(journal->Record(second));
    auto found = TSlackJournal::Read(root);
    ASSERT_TRUE(found.Present && found.Newest);
    EXPECT_EQ(found.Newest->RelativePath, "second");

    // A power cut tears the newest record: the one before stands.
    const int fd = ::open((root + TSlackJournal::kFileName).c_str(), O_RDWR);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::pwrite(fd, "XX", 2, 12), 2); // the second record is in slot 0
    ::close(fd);
    found = TSlackJournal::Read(root);
    ASSERT_TRUE(found.Newest);
    EXPECT_EQ(found.Newest->RelativePath, "first");

    EXPECT_TRUE(journal->Remove());
    EXPECT_FALSE(TSlackJournal::Read(root).Present);
    EXPECT_FALSE(FileExists(root + TSlackJournal::kFileName));
}

// A journal left as a kill leaves it: the file in hand as the fixture makes
// it, then RepairDrive on the folder as drive E.
struct TPutBackCase {
    const char* Name;
    // Turns the file (original contents, recorded) into what the run left.
    std::function<void(const std::string& path)> Leave;
    bool PutBack; // else listed, and left exactly as it was left
};

void PrintTo(const TPutBackCase& c, std::ostream* os)
{
    *os << c.Name;
}

constexpr int64_t kOriginalBytes = 5000;
constexpr int64_t kGrownBytes = 8192;
const timespec kModified = {1600000001, 987654321};

class PutBack : public ::testing::TestWithParam<TPutBackCase> {};

TEST_P(PutBack, OnlyTheVeryFileAsTheRunLeftItIsPutBack)
{
    const auto& c = GetParam();
    TTempDir dir;
    const std::string root = dir.Path() + "/root/";
    ::mkdir(root.c_str(), 0755);
    ::mkdir((root + "sub").c_str(), 0755);
    const std::string path = root + "sub/photo.jpg";
    const auto original = PatternBytes(kOriginalBytes, 11);
    WriteFileBytes(path, original);
    ::chmod(path.c_str(), 0444);
    const timespec times[2] = {{0, UTIME_OMIT}, kModified};
    ::utimensat(AT_FDCWD, path.c_str(), times, 0);
    struct stat st {};
    ::stat(path.c_str(), &st);
    {
        auto journal = TSlackJournal::Create(root, std::nullopt);
        ASSERT_TRUE(journal);
        TSlackRecord record;
        record.RelativePath = "sub/photo.jpg";
        record.Inode = st.st_ino;
        record.OriginalBytes = kOriginalBytes;
        record.GrownBytes = kGrownBytes;
        record.Mode = st.st_mode;
        record.Modified = kModified;
        if (const auto born = platform::BirthTimeOf(path))
            record.Born = *born;
        ASSERT_TRUE(journal->Record(record));
    } // killed: the journal stays
    c.Leave(path);
    const auto left = ReadFileBytes(path);

    TScopedEnv drives(platform::kDrivesVariable, "E=" + (dir / "e.img") + ",size=1M,mount=" + root);
    TScriptedHost host;
    TShredder shredder;
    if (c.PutBack) {
        EXPECT_EQ(shredder.RepairDrive('E', false), soSuccess);
        EXPECT_TRUE(host.FileLists().empty());
        EXPECT_EQ(ReadFileBytes(path), original);
        ASSERT_EQ(::stat(path.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, 0444u);
        EXPECT_EQ(st.st_mtim.tv_sec, kModified.tv_sec);
        EXPECT_EQ(st.st_mtim.tv_nsec, kModified.tv_nsec);
    } else {
        EXPECT_EQ(shredder.RepairDrive('E', false), soFailed);
        EXPECT_EQ(shredder.LastFailure().FilesNotPutBack, 1);
        ASSERT_EQ(host.FileLists().size(), 1u);
        EXPECT_EQ(host.FileLists()[0].Title, kNotPutBackTitle);
        EXPECT_EQ(host.FileLists()[0].Files, std::vector<std::string>{path});
        if (FileExists(path))
            EXPECT_EQ(ReadFileBytes(path), left);
    }
    EXPECT_FALSE(FileExists(root + TSlackJournal::kFileName));
    // Once put right, a second repair finds nothing to do.
    TScriptedHost again;
    EXPECT_EQ(shredder.RepairDrive('E', false), soSuccess);
    EXPECT_TRUE(again.FileLists().empty());
}

void Grow(const std::string& path, int64_t bytes)
{
    ::chmod(path.c_str(), 0644);
    const int fd = ::open(path.c_str(), O_WRONLY);
    const auto garbage = PatternBytes(static_cast<size_t>(bytes - kOriginalBytes), 99);
    ::pwrite(fd, garbage.data(), garbage.size(), kOriginalBytes);
    ::close(fd);
}

INSTANTIATE_TEST_SUITE_P(
    Kills, PutBack,
    ::testing::Values(
        TPutBackCase{"GrownByTheRun", [](const std::string& path) { Grow(path, kGrownBytes); }, true},
        TPutBackCase{"CutBackButTimeAndModeNotYet",
                     [](const std::string& path) {
                         ::chmod(path.c_str(), 0644);
                         ::utimensat(AT_FDCWD, path.c_str(), nullptr, 0);
                     },
                     true},
        TPutBackCase{"NotTouchedYet", [](const std::string&) {}, true},
        TPutBackCase{"WrittenToSince", [](const std::string& path) { Grow(path, kGrownBytes + 1); }, false},
        TPutBackCase{"CutShortSince", [](const std::string& path) { ::truncate(path.c_str(), 100); }, false},
        TPutBackCase{"AnotherFileInItsPlace",
                     [](const std::string& path) {
                         ::unlink(path.c_str());
                         WriteFileBytes(path, PatternBytes(kGrownBytes, 12));
                     },
                     false},
        TPutBackCase{"Deleted", [](const std::string& path) { ::unlink(path.c_str()); }, false}),
    [](const auto& info) { return std::string(info.param.Name); });

} // namespace
