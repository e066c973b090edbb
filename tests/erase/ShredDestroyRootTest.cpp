// Destroying what the system will not let go: a file that cannot be
// deleted must stop its folder's walk rather than be reported destroyed,
// and must still lose its length and its times.
#include "EraseTestSupport.h"
#include "erase/Shredder.h"
#include "storage/FileTimes.h"
#include "support/ScriptedHost.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <sys/stat.h>

using namespace erasetest;
using namespace testsupport;

namespace {

// In an append-only folder nothing can be renamed or deleted, yet a file can
// still be opened: it is left empty and stamped 1 January 1980, and the
// failure stops the walk, so the folder and its parents stay.
TEST(DestroyFileOrDir, AFileThatCannotBeDeletedStopsItsDirectory)
{
    DW_REQUIRE_ROOT();
    TScriptedHost host;
    TTempDir dir;
    const std::string tree = dir / "tree";
    MakeTree(tree, {"locked/keep.txt"});
    WriteFileBytes(tree + "/locked/keep.txt", PatternBytes(10000, 2));
    if (RunCommand("chattr +a '" + tree + "/locked' 2>/dev/null") != 0)
        GTEST_SKIP() << "the file system of " << dir.Path() << " has no append-only attribute";
    TShredder shredder;
    const TShredOutcome outcome = shredder.DestroyFileOrDir(tree);
    RunCommand("chattr -a '" + tree + "/locked' 2>/dev/null");

    EXPECT_EQ(outcome, soFailed);
    // The tree itself was renamed at random; the locked folder keeps its name.
    std::vector<std::filesystem::path> trees;
    for (const auto& entry : std::filesystem::directory_iterator(dir.Path()))
        trees.push_back(entry.path());
    ASSERT_EQ(trees.size(), 1u);
    const std::string kept = (trees[0] / "locked/keep.txt").string();
    ASSERT_TRUE(std::filesystem::exists(kept));
    EXPECT_EQ(std::filesystem::file_size(kept), 0u);
    struct stat st {};
    ASSERT_EQ(::stat(kept.c_str(), &st), 0);
    time_t stamp = 0;
    ASSERT_TRUE(DosDateTimeToUnixTime(kDestroyedFileDateTime, stamp));
    EXPECT_EQ(st.st_mtime, stamp);
    EXPECT_EQ(st.st_atime, stamp);
}

} // namespace
