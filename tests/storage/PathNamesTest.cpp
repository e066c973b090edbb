// The slack wipe handles each file under its short path and reports failures
// under their long paths. On Linux both are the path itself, but only for a
// path that exists: a file deleted mid-walk must give the empty text, which
// the wipe reports, and never a made-up name.
#include "storage/KivGeneral.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <filesystem>

using namespace testsupport;

namespace {

TEST(PathNames, ExistingPathsAreTheirOwnShortAndLongForms)
{
    TTempDir dir;
    WriteFileBytes(dir / "Report 2024.txt", {1});
    std::filesystem::create_directory(dir / "Documents");
    std::filesystem::create_symlink(dir / "gone", dir / "dangling");
    struct TCase {
        std::string Path, Expected, LastName;
    } cases[] = {
        {dir / "Report 2024.txt", dir / "Report 2024.txt", "Report 2024.txt"},
        {dir / "Documents", dir / "Documents", "Documents"},
        {dir / "Documents/", dir / "Documents/", ""},
        {dir / "dangling", dir / "dangling", "dangling"}, // the link itself is there to be wiped
        {"/", "/", ""},
        {dir / "missing.txt", "", ""},
        {dir / "missing/Report 2024.txt", "", ""},
        {"", "", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ShortPathOf(c.Path), c.Expected) << c.Path;
        EXPECT_EQ(LongPathOf(c.Path), c.Expected) << c.Path;
        EXPECT_EQ(FindLongName(c.Path), c.LastName) << c.Path;
    }
}

TEST(PathNames, CountChar)
{
    EXPECT_EQ(CountChar('/', "/media/card/a"), 3);
    EXPECT_EQ(CountChar('\\', "\\\\server\\share"), 3);
    EXPECT_EQ(CountChar('x', ""), 0);
}

} // namespace
