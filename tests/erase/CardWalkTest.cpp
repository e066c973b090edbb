// A drive's root is the mount point of its volume. Walking a real card must
// name the root as a drive root (with its "/"), visit every ordinary file,
// stay out of hidden folders such as a desktop's trash, and never follow a
// link on the card out into the machine's own files.
#include "EraseTestSupport.h"
#include "erase/KivDirIterator_U.h"
#include "erase/KivFileIterator_U.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <set>

using namespace erasetest;
using namespace testsupport;

namespace {

using TPaths = std::vector<std::string>;

class CardWalk : public ::testing::Test {
protected:
    void SetUp() override
    {
        DW_REQUIRE_ROOT();
        const std::string image = Dir / "card.img";
        ASSERT_EQ(RunCommand("truncate -s 4M '" + image + "' && mkfs.ext4 -q -F '" + image + "' >/dev/null 2>&1"), 0);
        Loop = std::make_unique<TLoopDevice>(image);
        Mount = std::make_unique<TMount>(Loop->Device(), Root);
        MakeTree(Root, {"x.txt", "sub/y.txt", ".Trash-0/files/old.txt"});
        std::filesystem::create_directory_symlink("/", Root + "/machine");
        std::filesystem::create_directory_symlink(".", Root + "/sub/loop");
    }

    TTempDir Dir;
    std::string Root = Dir / "card";
    std::unique_ptr<TLoopDevice> Loop;
    std::unique_ptr<TMount> Mount; // unmounted before the loop device goes
};

TEST_F(CardWalk, RootKeepsItsSlashAndTheWalkStaysOnTheCard)
{
    TKivDirIterator dirs;
    dirs.SetDirectory(Root + "/");
    const TPaths forward = WalkAll(dirs);
    ASSERT_FALSE(forward.empty());
    EXPECT_EQ(forward.front(), Root + "/");
    EXPECT_EQ(std::set<std::string>(forward.begin(), forward.end()),
              (std::set<std::string>{Root + "/", Root + "/lost+found", Root + "/sub"}));
    dirs.SetReverseFormat(true);
    dirs.Reset();
    const TPaths backward = WalkAll(dirs);
    ASSERT_EQ(backward.size(), forward.size());
    EXPECT_EQ(backward.back(), Root + "/");

    TKivFileIterator files;
    files.SetDirectory(Root + "/");
    files.SetRecurseSubDirs(true);
    files.SetSorted(true);
    files.Reset();
    EXPECT_EQ(WalkAll(files), (TPaths{Root + "/machine", Root + "/x.txt", Root + "/sub/loop", Root + "/sub/y.txt"}));
    files.SetOmitStartDirPrefix(true);
    files.Reset();
    EXPECT_EQ(WalkAll(files), (TPaths{"machine", "x.txt", "sub/loop", "sub/y.txt"}));
}

} // namespace
