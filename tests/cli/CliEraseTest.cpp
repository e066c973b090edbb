// erase destroys data on purpose, so its faults are of two kinds: writing
// when it must not (a bad choice, a declined or unanswered question, a drive
// the dialog would not offer) and not writing what it promised (a method or
// pass count other than the one named, a cancel or failure reported as done).
// It must say everything the dialog says, in the dialog's order.
#include "cli/CliSupport.h"
#include "platform/DriveTable.h"

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>

using namespace testsupport;

namespace {

using TBytes = std::vector<uint8_t>;

constexpr size_t kDriveBytes = 2 << 20;

class CliErase : public ::testing::Test {
protected:
    void SetUp() override { WriteFileBytes(Image, Original); }

    std::string Drives() const
    {
        return "E=" + Image + ";F=" + (Dir / "fixed.img") + ",size=1M,type=fixed;G=" + (Dir / "g.img") + ",size=1M";
    }
    std::string Env() const { return "DRIVEWRIGHT_DRIVES=" + ShellQuote(Drives()); }
    bool Untouched() const { return ReadFileBytes(Image) == Original; }

    TTempDir Dir;
    std::string Image = Dir / "card.img";
    TBytes Original = PatternBytes(kDriveBytes, 3);
};

struct TRefusal {
    const char* Name;
    const char* Arguments;
    const char* Message;
};

class CliEraseRefusal : public CliErase, public ::testing::WithParamInterface<TRefusal> {};

// Every refusal ends with status 2 before anything is written or asked.
TEST_P(CliEraseRefusal, SaysWhyAndWritesNothing)
{
    const TRefusal& c = GetParam();
    const TCliSplitRun run = RunCliSplit(std::string("erase ") + c.Arguments, "y\n", Env());
    EXPECT_EQ(run.Status, 2) << run.Stderr;
    EXPECT_NE(run.Stderr.find(c.Message), std::string::npos) << run.Stderr;
    EXPECT_EQ(run.Stderr.find("[y/N]"), std::string::npos) << run.Stderr;
    EXPECT_TRUE(run.Stdout.empty()) << run.Stdout;
    EXPECT_TRUE(Untouched());
}

INSTANTIATE_TEST_SUITE_P(
    Checks, CliEraseRefusal,
    ::testing::Values(
        TRefusal{"NoDrive", "--entire", "Please select which drive you wish to overwrite.\n"},
        TRefusal{"NoArea", "E",
                 "Please specify whether you wish to destroy the entire contents of the drive selected, or just "
                 "it's unused storage.\n"},
        TRefusal{"NoPasses", "E --entire --method zeros --passes 0",
                 "Please specify a number of passes greater than zero.\n"},
        TRefusal{"NegativePasses", "e: --unused-storage --passes -3",
                 "Please specify a number of passes greater than zero.\n"},
        TRefusal{"TooManyPasses", "E --entire --passes 10000", "--passes takes at most 9999"},
        TRefusal{"EntireAndSlack", "E --entire --file-slack", "--entire excludes --file-slack"},
        TRefusal{"FixedDrive", "F --entire", "Drive F is not a removable drive; 'drivewright-cli drives' lists them."},
        TRefusal{"NoSuchDrive", "Q --entire", "Drive Q is not a removable drive"},
        TRefusal{"UnknownVerify", "E --entire --verify some", "Unknown --verify \"some\": use off, last or all.\n"},
        TRefusal{"VerifyWithoutEntire", "E --unused-storage --verify all", "--verify requires --entire"},
        TRefusal{"DiscardWithoutEntire", "E --file-slack --discard", "--discard requires --entire"},
        TRefusal{"TrimWithoutUnusedStorage", "E --entire --trim", "--trim requires --unused-storage"},
        TRefusal{"UnknownMethod", "E --entire --method Random",
                 "Unknown method \"Random\": use \"Zeros\" (zeros), \"Ones\" (ones), \"Pseudorandom data\" (random), "
                 "\"RCMP (DSX)\" (rcmp), \"US DoD 5220.22-M (E)\" (dod-e), \"US DoD 5220.22-M (ECE)\" (dod-ece) or "
                 "\"Gutmann (35 pass)\" (gutmann).\n"}),
    [](const auto& info) { return std::string(info.param.Name); });

TEST_F(CliErase, TheWarningDeclinedOrUnansweredWritesNothing)
{
    for (const char* answer : {"n\n", "", "maybe\n"}) {
        const TCliSplitRun run = RunCliSplit("erase E --entire --method zeros", answer, Env());
        EXPECT_EQ(run.Status, 2) << answer;
        EXPECT_NE(run.Stderr.find("WARNING:\n\nThe option you have selected will DESTROY all data on the drive E:\n\n"
                                  "Are you sure you wish to proceed? [y/N] "),
                  std::string::npos)
            << run.Stderr;
        EXPECT_TRUE(Untouched()) << answer;
    }
}

struct TMethodRun {
    const char* Name;
    const char* Arguments;
    uint8_t Byte;      // every byte after the erase; 0 with Marker
    bool Marker;       // RCMP's marker text instead
};

class CliEraseMethod : public CliErase, public ::testing::WithParamInterface<TMethodRun> {};

// A method by title or short name; a fixed method ignores --passes, even 0.
TEST_P(CliEraseMethod, WritesTheNamedMethodOverTheWholeDrive)
{
    const TMethodRun& c = GetParam();
    const TCliSplitRun run = RunCliSplit(std::string("erase E --entire ") + c.Arguments, "y\n", Env());
    EXPECT_EQ(run.Status, 0) << run.Stderr;
    EXPECT_EQ(run.Stdout, "Overwrite complete.\n");
    const TBytes bytes = ReadFileBytes(Image);
    ASSERT_EQ(bytes.size(), kDriveBytes);
    if (c.Marker) {
        const std::string start(bytes.begin(), bytes.begin() + 4);
        EXPECT_TRUE(start == "1.40" || start == "1,40") << start;
        EXPECT_TRUE(std::equal(bytes.begin(), bytes.begin() + 18, bytes.begin() + 18));
        return;
    }
    EXPECT_TRUE(std::all_of(bytes.begin(), bytes.end(), [&](uint8_t b) { return b == c.Byte; }));
}

INSTANTIATE_TEST_SUITE_P(Methods, CliEraseMethod,
                         ::testing::Values(TMethodRun{"ZerosByTitle", "--method Zeros --passes 2", 0x00, false},
                                           TMethodRun{"OnesByShortName", "--method ones", 0xFF, false},
                                           TMethodRun{"RcmpByTitle", "--method 'RCMP (DSX)' --yes", 0, true},
                                           TMethodRun{"RcmpIgnoresPasses", "--method rcmp --passes 0", 0, true}),
                         [](const auto& info) { return std::string(info.param.Name); });

TEST_F(CliErase, TheDefaultIsOnePseudorandomPass)
{
    const TCliSplitRun run = RunCliSplit("erase E --entire --yes --quiet", "", Env());
    EXPECT_EQ(run.Status, 0) << run.Stderr;
    const TBytes bytes = ReadFileBytes(Image);
    EXPECT_NE(bytes, Original);
    // One block made for the pass and written twice over the 2 MiB drive.
    EXPECT_TRUE(std::equal(bytes.begin(), bytes.begin() + (1 << 20), bytes.begin() + (1 << 20)));
    EXPECT_FALSE(std::all_of(bytes.begin(), bytes.end(), [&](uint8_t b) { return b == bytes[0]; }));
}

// A counterfeit that stores 1 MiB of its 2 and reads zeros beyond takes
// every write; the read-back after the last pass (the default) catches it,
// and "--verify off" does not look.
TEST_F(CliErase, TheReadBackCatchesACardThatDropsWrites)
{
    const std::string fake = "DRIVEWRIGHT_DRIVES=" + ShellQuote("E=" + (Dir / "fake.img") + ",size=2M,real=1M,fake=zeros");
    const TCliSplitRun run = RunCliSplit("erase E --entire --method ones --yes --quiet", "", fake);
    EXPECT_EQ(run.Status, 1) << run.Stderr;
    EXPECT_NE(run.Stderr.find("Unable to complete overwrite.\n\nVerification failed at byte 1048576: 1 of 2 blocks "
                              "(1048576 bytes each) did not read back as written.\n"),
              std::string::npos)
        << run.Stderr;
    EXPECT_NE(run.Stderr.find("other bytes than were written"), std::string::npos) << run.Stderr;
    const TCliSplitRun unchecked = RunCliSplit("erase E --entire --method ones --yes --quiet --verify off", "", fake);
    EXPECT_EQ(unchecked.Status, 0) << unchecked.Stderr;
    EXPECT_EQ(unchecked.Stdout, "Overwrite complete.\n");
}

TEST_F(CliErase, FreeSpaceOfADriveWithoutAFileSystemFailsWithTheHint)
{
    const TCliSplitRun run = RunCliSplit("erase E --unused-storage --file-slack", "", Env());
    EXPECT_EQ(run.Status, 1);
    EXPECT_EQ(run.Stderr, "drivewright-cli: " + Image +
                              ": no file system\nUnable to complete overwrite.\n\nPlease ensure this drive is formatted.\n");
    EXPECT_TRUE(run.Stdout.empty());
    EXPECT_TRUE(Untouched());
}

// File slack alone on a virtual drive's mount folder: the files keep their
// contents and times, and nothing is reported.
TEST_F(CliErase, FileSlackAloneOnAMountFolder)
{
    std::filesystem::create_directories(Dir / "root/sub");
    WriteFileBytes(Dir / "root/a.txt", PatternBytes(5000, 1));
    WriteFileBytes(Dir / "root/sub/b.txt", PatternBytes(70000, 2));
    const std::string env = "DRIVEWRIGHT_DRIVES=" + ShellQuote("E=" + Image + ",mount=" + (Dir / "root"));
    const TCliSplitRun run = RunCliSplit("erase E --file-slack --method gutmann", "", env);
    EXPECT_EQ(run.Status, 0) << run.Stderr;
    EXPECT_EQ(run.Stdout, "Overwrite complete.\n");
    EXPECT_EQ(ReadFileBytes(Dir / "root/a.txt"), PatternBytes(5000, 1));
    EXPECT_EQ(ReadFileBytes(Dir / "root/sub/b.txt"), PatternBytes(70000, 2));
    EXPECT_TRUE(Untouched());
}

// On a terminal the slack wipe's progress line counts files, not bytes.
TEST_F(CliErase, FileSlackProgressLineCountsFiles)
{
    std::filesystem::create_directories(Dir / "root");
    WriteFileBytes(Dir / "root/a.txt", PatternBytes(5000, 1));
    WriteFileBytes(Dir / "root/b.txt", PatternBytes(7000, 2));
    const auto shown = RunCliOnTerminal({"erase", "E", "--file-slack"},
                                        {"DRIVEWRIGHT_DRIVES=E=" + Image + ",mount=" + (Dir / "root")});
    EXPECT_EQ(shown.Status, 0) << shown.Output;
    EXPECT_NE(shown.Output.find("100%  2 files of 2 files"), std::string::npos) << shown.Output;
    EXPECT_EQ(shown.Output.find("MiB"), std::string::npos) << shown.Output;
}

// Ctrl+C stops the erase at the next block: "Operation canceled.", status 1.
TEST_F(CliErase, CtrlCCancels)
{
    TScopedEnv drives(platform::kDrivesVariable, Drives());
    ASSERT_TRUE(FileExists(CliPath())) << "DW_CLI names no program";
    TCliProcess cli({"erase", "E", "--entire", "--method", "zeros", "--passes", "9999", "--yes"}, Dir / "out.txt");
    ASSERT_GT(cli.Pid(), 0); // a signal to pid 0 would reach this whole process group
    for (int i = 0; i < 1000 && ReadFileBytes(Image).at(0) != 0; ++i)
        ::usleep(10000);
    cli.Signal(SIGINT);
    EXPECT_EQ(cli.WaitFor(30), 1) << cli.Output();
    EXPECT_NE(cli.Output().find("Operation canceled.\n"), std::string::npos) << cli.Output();
    EXPECT_EQ(cli.Output().find("Overwrite complete."), std::string::npos) << cli.Output();
}

} // namespace
