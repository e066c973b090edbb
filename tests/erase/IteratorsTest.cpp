// The iterators decide what a secure erase touches. A walk that leaves the
// tree through a symbolic link overwrites someone else's files; one that
// hangs on a link loop never ends; one that skips entries leaves data behind
// or a directory that cannot be removed; one that repeats an entry after a
// setting changes destroys it twice.
#include "EraseTestSupport.h"
#include "erase/KivDirIterator_U.h"
#include "erase/KivFileIterator_U.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <set>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace dir_walk;
using namespace erasetest;
using namespace testsupport;

namespace {

using TPaths = std::vector<std::string>;

class Iterators : public ::testing::Test {
protected:
    TScopedEnv Collation{"LC_ALL", "C"}; // sorted walks in a known order
    TTempDir Temp;
    std::string D = Temp / "d";

    std::string At(const std::string& relative) const { return D + "/" + relative; }
};

// The tree d{a{a1}, b}. Subdirectories come in the file system's order, so
// the expected walk depends on whether it lists a or b first.
TEST_F(Iterators, DirWalkBothOrders)
{
    MakeTree(D, {"a/a1/", "b/"});
    TKivDirIterator dirs;
    dirs.SetDirectory(D + "/"); // the trailing "/" is dropped from the result
    const TPaths normal = WalkAll(dirs);
    ASSERT_EQ(normal.size(), 4u);
    const bool aFirst = normal[1] == At("a");
    const TPaths expected = aFirst ? TPaths{D, At("a"), At("a/a1"), At("b")} : TPaths{D, At("b"), At("a"), At("a/a1")};
    EXPECT_EQ(normal, expected);
    EXPECT_EQ(dirs.Next(), "") << "the walk stays over";

    dirs.SetReverseFormat(true);
    dirs.Reset();
    const TPaths reverse = aFirst ? TPaths{At("a/a1"), At("a"), At("b"), D} : TPaths{At("b"), At("a/a1"), At("a"), D};
    EXPECT_EQ(WalkAll(dirs), reverse);
}

TEST_F(Iterators, DirWalkSkipsHiddenDirectoriesAndFollowsNoLinks)
{
    MakeTree(D, {".git/objects/", "a/", "a/.cache/x/"});
    std::filesystem::create_directory_symlink(D, At("a/loop"));
    std::filesystem::create_directory_symlink("/", At("root"));
    TKivDirIterator dirs;
    dirs.SetDirectory(D);
    EXPECT_EQ(WalkAll(dirs), (TPaths{D, At("a")}));
}

TEST_F(Iterators, DirWalkOfNothing)
{
    TKivDirIterator dirs;
    dirs.SetDirectory("");
    EXPECT_EQ(dirs.Next(), "");
    // A directory that cannot be listed is still the start of its walk, and
    // contributes nothing more.
    dirs.SetDirectory(At("missing"));
    EXPECT_EQ(WalkAll(dirs), TPaths{At("missing")});
}

TEST_F(Iterators, DirMaskSelectsSubdirectories)
{
    MakeTree(D, {"Alpha/x/", "beta/", "ab/"});
    TKivDirIterator dirs;
    dirs.SetDirMask("a*");
    dirs.SetDirectory(D);
    const TPaths found = WalkAll(dirs);
    EXPECT_EQ(std::set<std::string>(found.begin(), found.end()), (std::set<std::string>{D, At("Alpha"), At("ab")}));
}

TEST(StripTrailingSeparator, DropsOneSlashButNotFromARoot)
{
    EXPECT_EQ(StripTrailingSeparator("/tmp/some/dir/"), "/tmp/some/dir");
    EXPECT_EQ(StripTrailingSeparator("/tmp/some/dir"), "/tmp/some/dir");
    EXPECT_EQ(StripTrailingSeparator("/"), "/");
    EXPECT_EQ(StripTrailingSeparator("rel/"), "rel");
    EXPECT_EQ(JoinPath("/", "etc"), "/etc");
    EXPECT_EQ(JoinPath("/a", "b"), "/a/b");
    EXPECT_EQ(JoinPath("/a/", "b"), "/a/b");
}

TEST(MatchesMask, WildcardsAndCase)
{
    struct TCase {
        const char* Name;
        const char* Mask;
        bool Expected;
    } cases[] = {
        {"a.txt", "*.*", true},      {"README", "*.*", true},      {".profile", "*.*", true},
        {"x.LOG", "*.log", true},    {"x.log.gz", "*.log", false}, {"x.log", "*.log*", true},
        {"ab", "a?", true},          {"a", "a?", false},           {"abc", "a*c", true},
        {"abcbd", "a*b?", true},     {"abcbd", "a*c", false},      {"[1].txt", "[1].txt", true},
        {"1.txt", "[1].txt", false}, {"anything", "*", true},      {"Photo", "photo", true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(MatchesMask(c.Name, c.Mask), c.Expected) << c.Name << " ~ " << c.Mask;
}

TEST_F(Iterators, FilesOfTheStartDirectoryThenOfEachSubdirectory)
{
    MakeTree(D, {"x.txt", "sub/y.txt", "sub/deeper/z.txt"});
    TKivFileIterator files;
    files.SetDirectory(D + "/");
    files.SetRecurseSubDirs(true);
    files.Reset();
    EXPECT_EQ(WalkAll(files), (TPaths{At("x.txt"), At("sub/y.txt"), At("sub/deeper/z.txt")}));

    files.SetOmitStartDirPrefix(true);
    files.Reset();
    EXPECT_EQ(WalkAll(files), (TPaths{"x.txt", "sub/y.txt", "sub/deeper/z.txt"}));

    files.SetRecurseSubDirs(false);
    files.Reset();
    EXPECT_EQ(WalkAll(files), TPaths{"x.txt"});
    // Subdirectory names join the start directory's files in one list.
    files.SetIncludeDirNames(true);
    files.SetSorted(true);
    files.Reset();
    EXPECT_EQ(WalkAll(files), (TPaths{"sub", "x.txt"}));
}

TEST_F(Iterators, HiddenFilesAreReturnedHiddenDirectoriesNotEntered)
{
    MakeTree(D, {".hidden.txt", ".cache/secret.txt", "sub/.profile"});
    TKivFileIterator files;
    files.SetDirectory(D);
    files.SetRecurseSubDirs(true);
    files.SetSorted(true);
    files.Reset();
    EXPECT_EQ(WalkAll(files), (TPaths{At(".hidden.txt"), At("sub/.profile")}));
    // Listed as an entry, a hidden directory can still be destroyed as a whole.
    files.SetIncludeDirNames(true);
    files.Reset();
    EXPECT_EQ(WalkAll(files), (TPaths{At(".cache"), At(".hidden.txt"), At("sub"), At("sub/.profile")}));
}

TEST_F(Iterators, LinksAreEntriesNeverFollowed)
{
    MakeTree(D, {"f.txt", "sub/g.txt"});
    std::filesystem::create_directory_symlink(D, At("loop"));
    std::filesystem::create_directory_symlink("..", At("sub/up"));
    std::filesystem::create_directory_symlink("/", At("root"));
    std::filesystem::create_symlink(At("gone"), At("dangling"));
    TKivFileIterator files;
    files.SetDirectory(D);
    files.SetRecurseSubDirs(true);
    files.SetSorted(true);
    files.Reset();
    EXPECT_EQ(WalkAll(files),
              (TPaths{At("dangling"), At("f.txt"), At("loop"), At("root"), At("sub/g.txt"), At("sub/up")}));
}

TEST_F(Iterators, CountLeavesTheWalkReset)
{
    MakeTree(D, {"one", "two", "sub/three"});
    TKivFileIterator files;
    files.SetDirectory(D);
    files.SetRecurseSubDirs(true);
    const std::string first = files.Next();
    files.Next();
    EXPECT_EQ(files.Count(), 3);
    EXPECT_EQ(files.Next(), first);
    EXPECT_EQ(files.Count(), 3);
}

TEST_F(Iterators, FileMaskWithADirectoryPart)
{
    MakeTree(D, {"logs/a.log", "logs/B.LOG", "logs/c.txt", "other.log"});
    TKivFileIterator files;
    files.SetSorted(true);
    files.SetFileMask(At("logs/*.log"));
    EXPECT_EQ(files.Directory(), At("logs/"));
    EXPECT_EQ(files.FileMask(), "*.log");
    EXPECT_EQ(WalkAll(files), (TPaths{At("logs/a.log"), At("logs/B.LOG")}));
}

TEST_F(Iterators, SortedIgnoresCase)
{
    MakeTree(D, {"b.txt", "A.txt", "c.TXT", "a2.txt", "B"});
    TKivFileIterator files;
    files.SetSorted(true);
    files.SetDirectory(D);
    EXPECT_EQ(WalkAll(files), (TPaths{At("A.txt"), At("a2.txt"), At("B"), At("b.txt"), At("c.TXT")}));
}

TEST_F(Iterators, SortedFollowsTheUsersCollation)
{
    MakeTree(D, {"Zebra", "\xC3\x84pfel", "apfel2", "Birne"}); // Äpfel
    const TPaths german = {At("\xC3\x84pfel"), At("apfel2"), At("Birne"), At("Zebra")};
    TKivFileIterator files;
    files.SetSorted(true);
    {
        TScopedEnv all("LC_ALL", "C.UTF-8");
        files.SetDirectory(D);
        EXPECT_EQ(WalkAll(files), (TPaths{At("apfel2"), At("Birne"), At("Zebra"), At("\xC3\x84pfel")}));
    }
    ERASE_REQUIRE_GERMAN_LOCALE();
    TGermanUserLocale user("LC_COLLATE");
    files.Reset();
    EXPECT_EQ(WalkAll(files), german);
}

TEST_F(Iterators, SortingMidWalkReturnsEveryNameOnce)
{
    MakeTree(D, {"e", "d", "c", "b", "a"});
    TKivFileIterator files;
    files.SetDirectory(D);
    TPaths seen = {files.Next(), files.Next()};
    files.SetSorted(true);
    const TPaths rest = WalkAll(files);
    EXPECT_TRUE(std::is_sorted(rest.begin(), rest.end()));
    seen.insert(seen.end(), rest.begin(), rest.end());
    std::sort(seen.begin(), seen.end());
    EXPECT_EQ(seen, (TPaths{At("a"), At("b"), At("c"), At("d"), At("e")}));
}

TEST_F(Iterators, EntriesDeletedDuringTheWalkDoNotDisturbIt)
{
    // The shredder destroys every entry right after the walk returns it.
    MakeTree(D, {"f1", "f2", "sub/g1", "sub/g2", "f3"});
    TKivFileIterator files;
    files.SetDirectory(D);
    files.SetRecurseSubDirs(true);
    files.Reset();
    std::set<std::string> seen;
    for (std::string path = files.Next(); !path.empty(); path = files.Next()) {
        seen.insert(path);
        std::filesystem::remove(path);
    }
    EXPECT_EQ(seen, (std::set<std::string>{At("f1"), At("f2"), At("f3"), At("sub/g1"), At("sub/g2")}));
}

TEST_F(Iterators, DirectoryThatVanishedContributesNothing)
{
    MakeTree(D, {"keep", "sub/lost"});
    TKivFileIterator files;
    files.SetDirectory(D);
    files.SetRecurseSubDirs(true);
    files.Reset(); // sub is listed now, read later
    std::filesystem::remove_all(At("sub"));
    EXPECT_EQ(WalkAll(files), TPaths{At("keep")});
    files.SetDirectory(At("missing"));
    EXPECT_EQ(files.Count(), 0);
}

// Runs the count where the permission bits apply: root reads every
// directory, so as root it runs in a child that has dropped to "nobody".
int64_t CountAsUnprivileged(TKivFileIterator& files)
{
    if (::geteuid() != 0)
        return files.Count();
    const pid_t child = ::fork();
    if (child == 0) {
        if (::setgid(65534) != 0 || ::setuid(65534) != 0)
            ::_exit(255);
        ::_exit(static_cast<int>(std::min<int64_t>(files.Count(), 254)));
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST_F(Iterators, UnreadableDirectoryContributesNothing)
{
    MakeTree(D, {"ok.txt", "sub/seen.txt", "locked/x.txt", "locked/inner/y.txt"});
    for (const auto& dir : {Temp.Path(), D, At("sub")})
        ::chmod(dir.c_str(), 0755);
    ::chmod(At("locked").c_str(), 0);
    TKivFileIterator files;
    files.SetDirectory(D);
    files.SetRecurseSubDirs(true);
    EXPECT_EQ(CountAsUnprivileged(files), 2); // ok.txt and sub/seen.txt
    ::chmod(At("locked").c_str(), 0755);
}

} // namespace
