// The copy command must say what the advanced copy dialog says, ask both of
// its questions, write nothing when declined, and exit 0, 1 or 2 as scripts
// expect.
#include "cli/CliSupport.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

using namespace testsupport;

namespace {

TEST(CliCopy, CopiesWithOffsetAndLimitAfterBothQuestions)
{
    TTempDir dir;
    const auto source = PatternBytes(100000);
    WriteFileBytes(dir / "src", source);
    const auto run = RunCli("copy " + ShellQuote(dir / "src") + " " + ShellQuote(dir / "dst") +
                                " --offset 1000 --limit 50K --buffer 4096",
                            "y\ny\n");
    EXPECT_EQ(run.Status, 0) << run.Output;
    EXPECT_NE(run.Output.find("About to copy FROM:\n\n" + (dir / "src") + "\n\nTO:\n\n" + (dir / "dst") +
                              "\n\nDo you wish to proceed? [y/N]"),
              std::string::npos)
        << run.Output;
    EXPECT_NE(run.Output.find("WARNING:\n\nTHIS WILL OVERWRITE:\n\n" + (dir / "dst") + "\n\nAre you sure you wish to proceed?"),
              std::string::npos)
        << run.Output;
    EXPECT_EQ(ReadFileBytes(dir / "dst"), std::vector<uint8_t>(source.begin() + 1000, source.begin() + 1000 + 51200));
}

TEST(CliCopy, DeclinedQuestionsWriteNothing)
{
    TTempDir dir;
    WriteFileBytes(dir / "src", PatternBytes(1000));
    for (const std::string answers : {"n\n", "y\nn\n", ""}) {
        const auto run = RunCli("copy " + ShellQuote(dir / "src") + " " + ShellQuote(dir / "dst"), answers);
        EXPECT_EQ(run.Status, 2) << run.Output;
        EXPECT_FALSE(FileExists(dir / "dst"));
    }
}

TEST(CliCopy, BadInputEndsWithItsMessageAndStatus)
{
    TTempDir dir;
    WriteFileBytes(dir / "src", PatternBytes(1000));
    const std::string drives = "DRIVEWRIGHT_DRIVES=" + ShellQuote("E=" + (dir / "vol.img") + ",size=1M");
    struct TCase {
        std::string Arguments, Env, Message;
        int Status;
    } cases[] = {
        {"copy " + ShellQuote(dir / "missing") + " " + ShellQuote(dir / "out"), "", "Can't open source", 1},
        {"copy " + ShellQuote(dir / "src") + " " + ShellQuote(dir / "no/folder/out"), "", "Can't open destination", 1},
        {"copy '\\\\.\\Q:' " + ShellQuote(dir / "out"), drives, "Can't open source", 1},
        {"copy " + ShellQuote(dir / "src") + " '\\\\.\\Q:'", drives, "Can't open destination", 1},
        {"copy " + ShellQuote(dir / "src") + " " + ShellQuote(dir / "src"), "", "Source location cannot be the same as the destination", 2},
        {"copy '' " + ShellQuote(dir / "out"), "", "Please specify where you wish to copy data from", 2},
        {"copy " + ShellQuote(dir / "src") + " ''", "", "Please specify where you wish to copy data to", 2},
        {"copy " + ShellQuote(dir / "src") + " " + ShellQuote(dir / "out") + " --limit 1.5", "", "Invalid number", 2},
        {"copy " + ShellQuote(dir / "src") + " " + ShellQuote(dir / "out"), "DRIVEWRIGHT_DRIVES='E=/dev/null/x'",
         "DRIVEWRIGHT_DRIVES: entry \"E=/dev/null/x\"", 2},
        {"copy " + ShellQuote(dir / "src"), "", "DEST is required", 2},
    };
    for (const auto& c : cases) {
        const auto run = RunCli(c.Arguments + " --yes", "", c.Env);
        EXPECT_EQ(run.Status, c.Status) << c.Arguments << "\n" << run.Output;
        EXPECT_NE(run.Output.find(c.Message), std::string::npos) << c.Arguments << "\n" << run.Output;
    }
    EXPECT_FALSE(FileExists(dir / "out"));
    EXPECT_EQ(ReadFileBytes(dir / "src"), PatternBytes(1000));
}

} // namespace

namespace {

// The source is a pipe the test feeds, so the interrupt lands at a known
// point: after the first block is on disk, while the copy waits for the
// second. A copy waiting for data stops at once; what was written stays.
TEST(CliCopy, InterruptCancelsAWaitingCopyAtOnceAndClosesCleanly)
{
    TTempDir dir;
    ASSERT_EQ(::mkfifo((dir / "pipe").c_str(), 0600), 0);
    TCliProcess cli({"copy", dir / "pipe", dir / "dst", "--buffer", "4096", "--yes"}, dir / "out.txt");
    const int writer = ::open((dir / "pipe").c_str(), O_WRONLY);
    ASSERT_GE(writer, 0);
    const auto first = PatternBytes(4096, 1);
    ASSERT_EQ(::write(writer, first.data(), first.size()), 4096);
    for (int i = 0; i < 500 && ReadFileBytes(dir / "dst").size() < 4096; ++i)
        ::usleep(10000);
    ASSERT_EQ(ReadFileBytes(dir / "dst").size(), 4096u);
    ::usleep(50000); // the copy is now blocked reading the second block
    cli.Signal(SIGINT);
    const int status = cli.WaitFor(10);
    ::close(writer);
    EXPECT_EQ(status, 1) << cli.Output();
    EXPECT_NE(cli.Output().find("User cancelled operation."), std::string::npos) << cli.Output();
    EXPECT_EQ(ReadFileBytes(dir / "dst"), first) << "what was written before the cancel stays";
}

// Opening a FIFO waits for its writer; one Ctrl+C (or SIGTERM) must end that wait.
TEST(CliCopy, InterruptEndsTheWaitForAWriter)
{
    TTempDir dir;
    ASSERT_EQ(::mkfifo((dir / "pipe").c_str(), 0600), 0);
    for (const int signal : {SIGINT, SIGTERM}) {
        TCliProcess cli({"copy", dir / "pipe", dir / "dst", "--yes"}, dir / "out.txt");
        ASSERT_TRUE(WaitUntilCatching(cli.Pid(), signal));
        ::usleep(100000); // now waiting in the open
        cli.Signal(signal);
        EXPECT_EQ(cli.WaitFor(10), 1) << cli.Output();
        EXPECT_NE(cli.Output().find("\nUser cancelled operation.\n"), std::string::npos) << cli.Output();
    }
}

} // namespace
