// `drives` is what a script reads to find the card: it must list exactly the
// drives the dialogs offer, with the same item texts, and say where each
// letter leads so nobody writes to a guess. What it leaves out, and an empty
// list, are said on stderr, so a script still reads only drives.
#include "cli/CliSupport.h"

#include <gtest/gtest.h>

using namespace testsupport;

namespace {

class CliDrives : public ::testing::Test {
protected:
    std::string Env() const
    {
        return "DRIVEWRIGHT_DRIVES=" +
               ShellQuote("A=" + (Dir / "a.img") + ",size=1M;C=" + (Dir / "c.img") + ",size=10M,type=fixed;E=" +
                          (Dir / "e.img") + ",size=7680M,label=PHOTOS,mount=" + Dir.Path() + ";F=" + (Dir / "f.img") +
                          ",size=512,type=unknown");
    }

    TTempDir Dir;
};

TEST_F(CliDrives, ListsTheRemovableDrivesWithDeviceAndMountPoint)
{
    const auto run = RunCliSplit("drives", "", Env());
    EXPECT_EQ(run.Status, 0) << run.Stderr;
    EXPECT_EQ(run.Stdout, "E: [7 GB] PHOTOS\t" + (Dir / "e.img") + "\t" + Dir.Path() + "\n" +
                              "F: [512 bytes]\t" + (Dir / "f.img") + "\n");
    // A: is removable but never offered; the fixed C: needs no word.
    EXPECT_EQ(run.Stderr, "drivewright-cli: A: is left out: the letters A and B are never offered as removable "
                          "drives ('drives --all' lists every drive).\n");
}

// The drive table takes A and B; a job there says why it is refused.
TEST_F(CliDrives, JobsOnAAndBSayTheseLettersAreNeverOffered)
{
    const std::string env = "DRIVEWRIGHT_DRIVES=" + ShellQuote("A=" + (Dir / "a.img") + ",size=1M;B=" + (Dir / "b.img") +
                                                               ",size=1M");
    const auto both = RunCliSplit("drives", "", env);
    EXPECT_EQ(both.Status, 0);
    EXPECT_EQ(both.Stdout, "");
    EXPECT_NE(both.Stderr.find("A: and B: are left out: the letters A and B are never offered as removable drives"),
              std::string::npos)
        << both.Stderr;
    EXPECT_NE(both.Stderr.find("no removable drive was found"), std::string::npos) << both.Stderr;

    for (const std::string& job : std::vector<std::string>{"backup B: " + ShellQuote(Dir / "b-backup.img"), "verify b",
                                                          "erase A --entire",
                                                          "restore " + ShellQuote(Dir / "b.img") + " B"}) {
        const auto run = RunCliSplit(job + " --yes", "", env);
        EXPECT_EQ(run.Status, 2) << job;
        EXPECT_NE(run.Stderr.find("the letters A and B are never offered as removable drives"), std::string::npos)
            << job << ": " << run.Stderr;
    }
    EXPECT_FALSE(FileExists(Dir / "b-backup.img"));
}

TEST_F(CliDrives, AllListsEveryDriveInLetterOrder)
{
    const auto run = RunCli("drives --all", "", Env());
    EXPECT_EQ(run.Status, 0) << run.Output;
    EXPECT_EQ(run.Output, "A: [1 MB]\t" + (Dir / "a.img") + "\n" + "C: [10 MB]\t" + (Dir / "c.img") + "\n" +
                              "E: [7 GB] PHOTOS\t" + (Dir / "e.img") + "\t" + Dir.Path() + "\n" + "F: [512 bytes]\t" +
                              (Dir / "f.img") + "\n");
}

TEST_F(CliDrives, NothingToListAndBadInput)
{
    const auto empty =
        RunCliSplit("drives", "", "DRIVEWRIGHT_DRIVES=" + ShellQuote("C=" + (Dir / "c.img") + ",size=1M,type=fixed"));
    EXPECT_EQ(empty.Status, 0) << empty.Stderr;
    EXPECT_EQ(empty.Stdout, "");
    EXPECT_EQ(empty.Stderr, "drivewright-cli: no removable drive was found.\n");
    const auto none = RunCliSplit("drives --all", "", "DRIVEWRIGHT_DRIVES=");
    EXPECT_EQ(none.Status, 0) << none.Stderr;
    EXPECT_EQ(none.Stdout, "");
    EXPECT_EQ(none.Stderr, "drivewright-cli: no drive was found.\n");

    const auto malformed = RunCli("drives", "", "DRIVEWRIGHT_DRIVES='E=" + (Dir / "x.img") + ",size=big'");
    EXPECT_EQ(malformed.Status, 2);
    EXPECT_NE(malformed.Output.find("DRIVEWRIGHT_DRIVES: entry"), std::string::npos) << malformed.Output;

    const auto unknownOption = RunCli("drives --removable", "", Env());
    EXPECT_EQ(unknownOption.Status, 2) << unknownOption.Output;
}

} // namespace
