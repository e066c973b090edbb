// Drives belong to root. An ordinary user's job that fails with a bare
// "Can't open source" leaves them guessing; it must say which right is
// missing and how to get it, with the engine's message still the last line.
#include "cli/CliSupport.h"

#include <gtest/gtest.h>

#include <sstream>
#include <sys/stat.h>

using namespace testsupport;

namespace {

constexpr int64_t kMiB = 1 << 20;

struct TRightsCase {
    const char* Name;
    mode_t DeviceMode;
    std::string Arguments; // IMAGE stands for the image's path
    std::string Missing;   // DEVICE stands for the loop device
    std::string Message;   // the engine's, after the cause; empty: the job checks first and ends with the advice
};

void PrintTo(const TRightsCase& c, std::ostream* os)
{
    *os << c.Name;
}

std::string Replace(std::string text, const std::string& from, const std::string& to)
{
    for (size_t at = 0; (at = text.find(from, at)) != std::string::npos; at += to.size())
        text.replace(at, from.size(), to);
    return text;
}

class OrdinaryUser : public ::testing::TestWithParam<TRightsCase> {};

TEST_P(OrdinaryUser, IsToldWhichRightIsMissingAndToUseSudo)
{
    DW_REQUIRE_ROOT();
    const auto& c = GetParam();
    TTempDir dir;
    const auto cardBytes = PatternBytes(kMiB, 4);
    WriteFileBytes(dir / "card.img", cardBytes);
    WriteFileBytes(dir / "image.img", PatternBytes(kMiB, 5));
    // The user may read the image and write into the folder: only the drive is out of reach.
    ::chmod(dir.Path().c_str(), 0777);
    ::chmod((dir / "image.img").c_str(), 0644);
    TLoopDevice loop(dir / "card.img");
    struct TModeBack {
        std::string Device;
        ~TModeBack() { ::chmod(Device.c_str(), 0660); }
    } modeBack{loop.Device()};
    ASSERT_EQ(::chmod(loop.Device().c_str(), c.DeviceMode), 0);

    const std::string arguments = Replace(c.Arguments, "IMAGE", dir / "image.img");
    TCliRun run;
    run.Status = RunCommand("DRIVEWRIGHT_DRIVES=" + ShellQuote("E=" + loop.Device()) +
                                " setpriv --reuid=65534 --regid=65534 --clear-groups " + ShellQuote(CliPath()) +
                                " " + arguments + " </dev/null 2>&1",
                            &run.Output);
    EXPECT_EQ(run.Status, 1) << run.Output;
    std::vector<std::string> expected = {
        "drivewright-cli: " + Replace(c.Missing, "DEVICE", loop.Device()),
        "drivewright-cli: run the command again as an administrator: sudo " + CliPath() + " " + arguments,
    };
    if (!c.Message.empty()) {
        expected.insert(expected.begin(), "drivewright-cli: \\\\.\\E:: Permission denied");
        expected.push_back(c.Message);
    }
    const auto lines = Lines(run.Output);
    ASSERT_GE(lines.size(), expected.size()) << run.Output;
    EXPECT_EQ(std::vector<std::string>(lines.end() - expected.size(), lines.end()), expected);
    EXPECT_EQ(ReadFileBytes(dir / "card.img"), cardBytes);
}

INSTANTIATE_TEST_SUITE_P(
    Jobs, OrdinaryUser,
    ::testing::Values(
        TRightsCase{"backup", 0660, "backup E IMAGE --yes",
                    "Your user account may neither read nor write DEVICE: using a drive needs administrator rights, "
                    "and Drivewright is running without them.",
                    "Can't open source"},
        TRightsCase{"restore", 0664, "restore IMAGE E --yes",
                    "Your user account may not write to DEVICE: writing to a drive needs administrator rights, and "
                    "Drivewright is running without them.",
                    "Can't open destination"},
        TRightsCase{"verify", 0664, "verify E --yes",
                    "Your user account may not write to DEVICE: writing to a drive needs administrator rights, and "
                    "Drivewright is running without them.",
                    ""},
        TRightsCase{"erase", 0664, "erase E --entire --method zeros --yes",
                    "Your user account may not write to DEVICE: writing to a drive needs administrator rights, and "
                    "Drivewright is running without them.",
                    ""}),
    [](const auto& info) { return std::string(info.param.Name); });

} // namespace
