// A program that cannot find its catalogues speaks English to everyone, and
// a report padded by bytes loses its columns in German and French. These
// cases hold where the catalogues are looked for and how wide a text is.
#include "platform/Translation.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

using namespace testsupport;
namespace fs = std::filesystem;

namespace {

void Touch(const fs::path& file)
{
    fs::create_directories(file.parent_path());
    std::ofstream(file) << "x";
}

TEST(CatalogueDirectory, BuildTreeFirstThenInstalledPrefixElseNone)
{
    TTempDir dir;
    const fs::path root = dir.Path();
    // A build tree: CMakeCache.txt at its top, the programs deep inside.
    Touch(root / "build/CMakeCache.txt");
    Touch(root / "build/locale/de/LC_MESSAGES/drivewright.mo");
    Touch(root / "build/src/cli/drivewright-cli");
    // An installed program: PREFIX/bin beside PREFIX/share/locale.
    Touch(root / "prefix/bin/drivewright-cli");
    Touch(root / "prefix/share/locale/fr/LC_MESSAGES/drivewright.mo");
    // Installed without catalogues, and a build tree without them.
    Touch(root / "bare/bin/drivewright-cli");
    Touch(root / "nolocale/CMakeCache.txt");
    Touch(root / "nolocale/src/cli/drivewright-cli");

    EXPECT_EQ(platform::CatalogueDirectory((root / "build/src/cli/drivewright-cli").string()),
              (root / "build/locale").string());
    EXPECT_EQ(platform::CatalogueDirectory((root / "prefix/bin/drivewright-cli").string()),
              (root / "prefix/share/locale").string());
    EXPECT_EQ(platform::CatalogueDirectory((root / "bare/bin/drivewright-cli").string()), "");
    EXPECT_EQ(platform::CatalogueDirectory((root / "nolocale/src/cli/drivewright-cli").string()), "");
}

TEST(DisplayWidth, CountsCharactersNotBytes)
{
    struct TCase {
        const char* Text;
        size_t Width;
    };
    for (const auto& c : {TCase{"", 0}, TCase{"Size", 4}, TCase{"Größe", 5}, TCase{"Capacité réelle", 15},
                          TCase{"Überprüft:", 10}}) {
        EXPECT_EQ(platform::DisplayWidth(c.Text), c.Width) << c.Text;
        EXPECT_EQ(platform::DisplayWidth(platform::PadToWidth(c.Text, 12)), std::max<size_t>(12, c.Width)) << c.Text;
    }
    // A text wider than the column is never cut.
    EXPECT_EQ(platform::PadToWidth("Schreibgeschwindigkeit", 4), "Schreibgeschwindigkeit");
}

} // namespace
