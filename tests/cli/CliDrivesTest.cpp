// `drives` is what a script reads to find the card: it must list exactly the
// drives the dialogs offer, with the same item texts, and say where each
// letter leads so nobody writes to a guess.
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
    const auto run = RunCli("drives", "", Env());
    EXPECT_EQ(run.Status, 0) << run.Output;
    EXPECT_EQ(run.Output, "E: [7 GB] PHOTOS\t" + (Dir / "e.img") + "\t" + Dir.Path() + "\n" +
                              "F: [512 bytes]\t" + (Dir / "f.img") + "\n");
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
    const auto empty = RunCli("drives", "", "DRIVEWRIGHT_DRIVES=" + ShellQuote("C=" + (Dir / "c.img") + ",size=1M,type=fixed"));
    EXPECT_EQ(empty.Status, 0) << empty.Output;
    EXPECT_EQ(empty.Output, "");

    const auto malformed = RunCli("drives", "", "DRIVEWRIGHT_DRIVES='E=" + (Dir / "x.img") + ",size=big'");
    EXPECT_EQ(malformed.Status, 2);
    EXPECT_NE(malformed.Output.find("DRIVEWRIGHT_DRIVES: entry"), std::string::npos) << malformed.Output;

    const auto unknownOption = RunCli("drives --removable", "", Env());
    EXPECT_EQ(unknownOption.Status, 2) << unknownOption.Output;
}

} // namespace
