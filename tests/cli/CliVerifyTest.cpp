// drivewright-cli verify overwrites a whole card. It must refuse bad choices
// and write nothing without a Yes, print the dialog's report line by line on
// stdout with its closing message, save the same report with --report, and
// tell scripts the verdict by its status: 0 genuine, 3 probably fake, 1
// failed or cancelled (Ctrl+C), 2 refused (a chart or samples file it cannot
// write too).
#include "cli/CliSupport.h"
#include "platform/File.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <csignal>
#include <thread>

#include <sys/stat.h>

using namespace testsupport;

namespace {

constexpr int64_t kMiB = int64_t{1} << 20;

class CliVerify : public ::testing::Test {
protected:
    void SetUp() override { WriteFileBytes(Card, Garbage); }

    // Drive E: over the card file, with the drive table's options.
    std::string Env(const std::string& options = "") const
    {
        return "LC_ALL=C DRIVEWRIGHT_DRIVES=" + ShellQuote("E=" + Card + ",size=4M" + options);
    }

    TTempDir Dir;
    std::string Card = Dir / "card.img";
    std::vector<uint8_t> Garbage = PatternBytes(4 << 20, 5);
};

std::vector<std::string> Lines(const std::string& text)
{
    std::vector<std::string> lines;
    size_t start = 0;
    for (size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
        lines.push_back(text.substr(start, end - start));
    return lines;
}

bool Contains(const std::vector<std::string>& lines, const std::string& line)
{
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

TEST_F(CliVerify, GenuineCardPrintsAndSavesTheReport)
{
    const auto run = RunCliSplit("verify e: --yes --report " + ShellQuote(Dir / "report.txt"), "", Env());
    ASSERT_EQ(run.Status, 0) << run.Stdout << run.Stderr;
    const auto out = Lines(run.Stdout);
    ASSERT_GE(out.size(), 4u);
    EXPECT_EQ(out.front(), "Verifying capacity of drive: E:");
    EXPECT_TRUE(Contains(out, "Verified max bytes writable: 4194304 (4 MB)")) << run.Stdout;
    EXPECT_TRUE(Contains(out, "The capacity this drive reports itself as having is accurate.")) << run.Stdout;
    // The closing message comes after the report, and only the report is saved.
    const std::vector<std::string> closing{"Operation complete. ", "",
                                           "Please see analysis report for full results."};
    EXPECT_EQ(std::vector<std::string>(out.end() - 3, out.end()), closing);
    const auto saved = ReadFileBytes(Dir / "report.txt");
    EXPECT_EQ(Lines(std::string(saved.begin(), saved.end())), std::vector<std::string>(out.begin(), out.end() - 3));
    EXPECT_NE(run.Stderr.find("Do you wish to verify the capacity of drive E:? [y/N] y"), std::string::npos)
        << run.Stderr;
    EXPECT_NE(ReadFileBytes(Card), Garbage);
}

TEST_F(CliVerify, FakeCardExitsWith3)
{
    const auto run = RunCliSplit("verify E --yes --thorough", "", Env(",real=1M,fake=zeros"));
    EXPECT_EQ(run.Status, 3) << run.Stdout << run.Stderr;
    const auto out = Lines(run.Stdout);
    EXPECT_TRUE(Contains(out, "Verified max bytes writable: 1048576 (1 MB)")) << run.Stdout;
    EXPECT_TRUE(Contains(out, "THIS DRIVE IS MISREPORTING IT'S CAPACITY AND IS PROBABLY A FAKE CARD/USB DRIVE"));
    EXPECT_FALSE(Contains(out, "3) Opting to perform a quick check, as opposed to using this utility's more thorough "
                               "option. This can introduce an error of up to 1MB"));
}

TEST_F(CliVerify, RefusedChoicesAndNoTouchNothing)
{
    struct TCase {
        std::string Arguments;
        std::string Input;
        std::string Message; // on stderr
    } cases[] = {
        {"verify", "", "Please select which drive you wish to verify."},
        {"verify Q", "", "Drive Q is not a removable drive; 'drivewright-cli drives' lists them."},
        {"verify E --report " + ShellQuote(Dir / "declined.txt"), "n\n",
         "Do you wish to verify the capacity of drive E:? [y/N] n"},
        {"verify E", "", "Do you wish to verify the capacity of drive E:? [y/N] "}, // end of stdin
        {"verify E --yes --report " + ShellQuote(Dir / "missing/report.txt"), "", "Unable to save the report to "},
        // The command line draws no PNG: refused before anything is asked.
        {"verify E --chart " + ShellQuote(Dir / "chart.png"), "",
         "Unable to save the chart to " + Dir / "chart.png" +
             ": the command line draws SVG charts only; name a file ending in .svg, or save a PNG from the "
             "desktop program's speed chart"},
        {"verify E --chart " + ShellQuote(Dir / "chart.txt"), "",
         "Unable to save the chart to " + Dir / "chart.txt" + ": name a file ending in .svg"},
        {"verify E --yes --csv " + ShellQuote(Dir / "missing/speed.csv"), "", "Unable to save the speed samples to "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Arguments);
        const auto run = RunCliSplit(c.Arguments, c.Input, Env());
        EXPECT_EQ(run.Status, 2) << run.Stdout << run.Stderr;
        EXPECT_NE(run.Stderr.find(c.Message), std::string::npos) << run.Stderr;
        EXPECT_EQ(run.Stdout, "");
        EXPECT_EQ(ReadFileBytes(Card), Garbage);
    }
    EXPECT_FALSE(FileExists(Dir / "missing"));
    EXPECT_FALSE(FileExists(Dir / "declined.txt"));
    EXPECT_FALSE(FileExists(Dir / "chart.png") || FileExists(Dir / "chart.txt"));
    const auto help = RunCli("--help");
    EXPECT_NE(help.Output.find("verify"), std::string::npos) << help.Output;
}

// The report goes only into a regular file, never through a link, and
// never onto the drive being verified (a virtual drive's own file and its
// mount folder are the drive): refused before the question, with nothing
// written anywhere. (Block devices and mounted cards: the root tests.)
TEST_F(CliVerify, ReportPathsThatAreNoRegularFileOrOnTheDriveAreRefused)
{
    std::filesystem::create_directories(Dir / "root");
    WriteFileBytes(Dir / "other.txt", {'k', 'e', 'p', 't'});
    std::filesystem::create_symlink(Dir / "other.txt", Dir / "link.txt");
    ::mkfifo((Dir / "pipe").c_str(), 0600);
    const std::string mount = ",mount=" + Dir / "root";
    struct TCase {
        std::string Report;
        std::string Reason;
    } cases[] = {
        {Dir / "root", "it is a folder"},
        {Dir / "link.txt", "it is a symbolic link"},
        {Dir / "pipe", "it is a pipe"}, // and no wait for a reader
        {Card, "it lies on drive E:, which is being verified"},
        {Dir / "root/report.txt", "it lies on drive E:, which is being verified"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Report);
        const auto run = RunCliSplit("verify E --yes --report " + ShellQuote(c.Report), "", Env(mount));
        EXPECT_EQ(run.Status, 2) << run.Stdout << run.Stderr;
        EXPECT_EQ(run.Stderr, "Unable to save the report to " + c.Report + ": " + c.Reason + "\n");
        EXPECT_EQ(run.Stdout, "");
        EXPECT_EQ(ReadFileBytes(Card), Garbage);
    }
    EXPECT_EQ(ReadFileBytes(Dir / "other.txt"), (std::vector<uint8_t>{'k', 'e', 'p', 't'}));
    EXPECT_FALSE(FileExists(Dir / "root/report.txt"));
}

TEST_F(CliVerify, CardHeldByAnotherProgramFails)
{
    auto holder = platform::TFile::Open(Card, platform::TAccess::acRead, platform::shNone,
                                        platform::TDisposition::dpOpenExisting);
    const auto run = RunCliSplit("verify E --yes", "", Env());
    EXPECT_EQ(run.Status, 1) << run.Stdout << run.Stderr;
    const auto out = Lines(run.Stdout);
    EXPECT_TRUE(Contains(out, "+++ Unable to write data")) << run.Stdout;
    EXPECT_TRUE(Contains(out, "Operation failed to complete")) << run.Stdout;
    EXPECT_TRUE(Contains(out, "Operation failed to complete. ")) << run.Stdout;
    EXPECT_EQ(ReadFileBytes(Card), Garbage);
}

// The report lines arrive as they are written, so the signal lands while
// stage 1 runs on a card far too large to finish first.
TEST(CliVerifyInterrupt, CtrlCCancelsTheRun)
{
    TTempDir dir;
    const std::string card = dir / "big.img";
    WriteFileBytes(card, {});
    TScopedEnv drives("DRIVEWRIGHT_DRIVES", "E=" + card + ",size=2G");
    TCliProcess cli({"verify", "E", "--yes"}, dir / "out.txt");
    bool started = false;
    for (int i = 0; i < 1000 && !started; ++i) {
        started = cli.Output().find("Stage 1: Writing data...\n") != std::string::npos;
        if (!started)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_TRUE(started) << cli.Output();
    cli.Signal(SIGINT);
    EXPECT_EQ(cli.WaitFor(60), 1) << cli.Output();
    const auto out = Lines(cli.Output());
    EXPECT_TRUE(Contains(out, "Operation cancelled by user")) << cli.Output();
    EXPECT_TRUE(Contains(out, "Operation cancelled.")) << cli.Output();
    EXPECT_FALSE(Contains(out, "Stage 2: Reading and verifying data...")) << cli.Output();
    struct stat st {};
    ASSERT_EQ(::stat(card.c_str(), &st), 0);
    EXPECT_LT(st.st_blocks * 512, 1024 * kMiB) << "the run stopped early";
}

} // namespace
