// Short and long forms of a path on Windows, from the system's own names.
#include "storage/PathNames.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

using testsupport::TTempDir;
using testsupport::WriteFileBytes;

// The short form is judged only by its shape, at most 12 characters and no space as an 8.3 name
// has, and by whether both it and the long form rebuilt from it lead back to the original last
// name.
TEST(PathNamesWin, ALongNameHasAShortFormThatLeadsBack)
{
    TTempDir dir;
    const std::string path = dir / "a long card image name.image";
    WriteFileBytes(path, {1, 2, 3});

    const std::string shortPath = ShortPathOf(path);
    ASSERT_FALSE(shortPath.empty());
    // When the path has no slash or backslash, find_last_of gives npos and npos + 1 wraps to 0, so
    // the whole text is taken as the name.
    const std::string shortName = shortPath.substr(shortPath.find_last_of("\\/") + 1);
    EXPECT_LE(shortName.size(), 12u) << shortName; // 8.3
    EXPECT_EQ(shortName.find(' '), std::string::npos) << shortName;
    EXPECT_EQ(FindLongName(shortPath), "a long card image name.image");
    EXPECT_EQ(FindLongName(LongPathOf(shortPath)), "a long card image name.image");
}

TEST(PathNamesWin, AMissingPathHasNoForms)
{
    TTempDir dir;
    const std::string missing = dir / "not there.img";
    EXPECT_EQ(ShortPathOf(missing), "");
    EXPECT_EQ(LongPathOf(missing), "");
    EXPECT_EQ(FindLongName(missing), "");
}
