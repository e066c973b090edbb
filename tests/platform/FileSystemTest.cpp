// The file-level notions the shredder relies on. An open that follows a link
// or opens a device node on a card writes outside it; a move that replaces
// an entry destroys a file the user never chose; a command line that goes
// through a shell runs what a drive letter or a name smuggles in.
#include "platform/FileSystem.h"
#include "platform/OSError.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

using namespace testsupport;
using namespace platform;

namespace {

int OpenError(const std::string& path, TDisposition disposition)
{
    try {
        OpenOrdinaryFile(path, TAccess::acReadWrite, shNone, disposition);
    } catch (const EOSError& error) {
        return error.ErrorCode();
    }
    return 0;
}

TEST(OpenOrdinaryFile, RefusesLinksAndEverythingButOrdinaryFiles)
{
    TTempDir dir;
    WriteFileBytes(dir / "target", {1, 2, 3});
    std::filesystem::create_symlink(dir / "target", dir / "link");
    std::filesystem::create_symlink(dir / "nowhere", dir / "dangling");
    ::mkfifo((dir / "pipe").c_str(), 0600);
    for (auto disposition : {TDisposition::dpOpenExisting, TDisposition::dpCreateAlways}) {
        EXPECT_EQ(OpenError(dir / "link", disposition), ELOOP);
        EXPECT_EQ(OpenError(dir / "dangling", disposition), ELOOP);
        EXPECT_EQ(OpenError(dir / "pipe", disposition), EINVAL); // and did not wait for a writer
        EXPECT_EQ(OpenError("/dev/null", disposition), EINVAL);
    }
    EXPECT_FALSE(FileExists(dir / "nowhere"));
    EXPECT_EQ(ReadFileBytes(dir / "target"), (std::vector<uint8_t>{1, 2, 3}));
    EXPECT_EQ(OpenError(dir / "missing", TDisposition::dpOpenExisting), ENOENT);

    // An ordinary file opens, is created when missing, and cut only when asked.
    TFile kept = OpenOrdinaryFile(dir / "target", TAccess::acReadWrite, shNone, TDisposition::dpOpenExisting);
    EXPECT_EQ(kept.Size(), 3);
    EXPECT_EQ(OpenError(dir / "target", TDisposition::dpOpenExisting), EBUSY); // held exclusively
    kept.Close();
    EXPECT_EQ(OpenError(dir / "new", TDisposition::dpCreateAlways), 0);
    EXPECT_TRUE(FileExists(dir / "new"));
    EXPECT_EQ(OpenError(dir / "target", TDisposition::dpCreateAlways), 0);
    EXPECT_TRUE(ReadFileBytes(dir / "target").empty());
}

TEST(MoveNoReplace, NeverReplacesAnEntry)
{
    TTempDir dir;
    WriteFileBytes(dir / "a", {1});
    WriteFileBytes(dir / "b", {2});
    EXPECT_FALSE(MoveNoReplace(dir / "a", dir / "b"));
    EXPECT_EQ(errno, EEXIST);
    EXPECT_EQ(ReadFileBytes(dir / "b"), std::vector<uint8_t>{2});
    EXPECT_TRUE(MoveNoReplace(dir / "a", dir / "c"));
    EXPECT_EQ(ReadFileBytes(dir / "c"), std::vector<uint8_t>{1});
}

TEST(FileMode, TheOwnerWriteBitOfAFileNeverOfALink)
{
    TTempDir dir;
    WriteFileBytes(dir / "f", {});
    std::filesystem::create_symlink(dir / "f", dir / "link");
    ASSERT_TRUE(SetFileMode(dir / "f", 0444));
    EXPECT_EQ(*FileModeOf(dir / "f") & 07777, 0444u);
    EXPECT_TRUE(S_ISLNK(*FileModeOf(dir / "link")));
    EXPECT_FALSE(SetFileMode(dir / "link", 0600));
    EXPECT_EQ(*FileModeOf(dir / "f") & 07777, 0444u);
    EXPECT_FALSE(FileModeOf(dir / "missing").has_value());
}

TEST(ClusterSize, OfTheFileSystemOrOne)
{
    TTempDir dir;
    WriteFileBytes(dir / "f", {});
    EXPECT_GE(ClusterSizeOf(dir / "f"), 512);
    EXPECT_EQ(ClusterSizeOf("/dev/null"), 1);
    EXPECT_EQ(ClusterSizeOf("\\\\.\\E:"), 1);
    EXPECT_EQ(ClusterSizeOf(dir / "missing"), 1);
    EXPECT_GT(FreeBytesForCaller(dir.Path()), 0);
    EXPECT_EQ(FreeBytesForCaller(dir / "missing"), -1);
    EXPECT_EQ(FreeBytesForCaller(""), -1);
}

TEST(CommandLine, SplitsIntoWordsKeepingQuotedBlanks)
{
    const struct {
        const char* Line;
        std::vector<std::string> Words;
    } cases[] = {
        {"shred -f %s", {"shred", "-f", "%s"}},
        {"  \"C:/Program Files/x.exe\"  /d:%s ", {"C:/Program Files/x.exe", "/d:%s"}},
        {"a;b $(c) `d` |e", {"a;b", "$(c)", "`d`", "|e"}},
        {"\"\"", {""}},
        {"", {}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(SplitCommandLine(c.Line), c.Words) << c.Line;
    EXPECT_FALSE(StartProgram({}));
    EXPECT_FALSE(StartProgram({"/nonexistent/program"}));
}

} // namespace
