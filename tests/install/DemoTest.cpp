// `make demo` is where a new user starts. The command line it prints must work
// as printed on the demo's own drives, and ask before it erases: a `--yes`
// there would erase a real card E: once the program is installed. The demo
// must not leave its drives behind, and no display is no failure.
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>

using namespace testsupport;

namespace {

std::string Quote(const std::string& text)
{
    std::string out = "'";
    for (char c : text)
        out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

// Runs the demo as `make demo` does, without a display; DEMO_DIR when given.
int RunDemo(const std::optional<std::string>& demoDir, std::string& output)
{
    const std::string env = demoDir ? "DEMO_DIR=" + Quote(*demoDir) + " " : std::string();
    return RunCommand("cd " + Quote(DW_SOURCE_DIR) + " && env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM " + env +
                          "sh tools/demo.sh " + Quote(DW_BUILD_DIR) + " 2>&1",
                      &output);
}

// The line of the output that holds text, trimmed; empty when none does.
std::string LineWith(const std::string& output, const std::string& text)
{
    std::istringstream lines(output);
    for (std::string line; std::getline(lines, line);)
        if (line.find(text) != std::string::npos)
            return line.substr(line.find_first_not_of(' '));
    return {};
}

std::optional<std::string> DemoUnavailable()
{
    if (!FileExists("/sbin/mkfs.ext4"))
        return std::string("mkfs.ext4 is not installed (tools/install-deps.sh installs e2fsprogs)");
    return std::nullopt;
}

TEST(Demo, PrintedEraseCommandAsksAndErasesTheDemoCard)
{
    DW_REQUIRE_AVAILABLE(DemoUnavailable());
    TTempDir dir;
    const std::string demoDir = dir / "demo folder";
    std::string output;
    ASSERT_EQ(RunDemo(demoDir, output), 0) << output;
    EXPECT_NE(output.find("No display is available"), std::string::npos) << output;

    const std::string command = LineWith(output, " erase E ");
    ASSERT_FALSE(command.empty()) << output;
    EXPECT_EQ(command.find("--yes"), std::string::npos) << command;
    const std::string card = demoDir + "/card.img";
    const auto before = ReadFileBytes(card);
    ASSERT_EQ(before.size(), size_t(64) << 20);

    // Typed into a shell elsewhere, unanswered: nothing happens.
    std::string log;
    EXPECT_EQ(RunCommand("cd / && sh -c " + Quote(command) + " </dev/null 2>&1", &log), 2) << log;
    EXPECT_TRUE(ReadFileBytes(card) == before) << log;

    // Answered Yes: every byte of the demo card is the last pass's.
    ASSERT_EQ(RunCommand("cd / && printf 'y\\n' | sh -c " + Quote(command) + " 2>&1", &log), 0) << log;
    EXPECT_NE(log.find("DESTROY all data on the drive E:"), std::string::npos) << log;
    EXPECT_NE(log.find("Overwrite complete."), std::string::npos) << log;
    const auto after = ReadFileBytes(card);
    EXPECT_EQ(after.size(), before.size());
    EXPECT_TRUE(std::all_of(after.begin(), after.end(), [](uint8_t b) { return b == 0xFF; }));
}

TEST(Demo, RemovesItsTemporaryFolder)
{
    DW_REQUIRE_AVAILABLE(DemoUnavailable());
    std::string output;
    ASSERT_EQ(RunDemo(std::nullopt, output), 0) << output;
    std::string folder = LineWith(output, "Demo drives in ");
    ASSERT_FALSE(folder.empty()) << output;
    folder = folder.substr(std::string("Demo drives in ").size());
    folder.pop_back(); // the colon
    EXPECT_EQ(folder.rfind("/tmp/drivewright-demo.", 0), 0u) << folder;
    EXPECT_FALSE(FileExists(folder)) << folder;
}

} // namespace
