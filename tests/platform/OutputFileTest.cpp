// Files written where the user says. A report "saved" to a device node
// overwrites a disk, one saved through a link lands wherever the link points,
// and one saved onto the card being overwritten is lost with it; each must be
// refused before anything is written, and a refused check creates nothing.
#include "platform/OutputFile.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <sys/stat.h>

using namespace testsupport;
using namespace platform;

namespace {

TEST(OutputFile, OnlyARegularFileOrANewNameTakesIt)
{
    TTempDir dir;
    WriteFileBytes(dir / "target", {1, 2, 3});
    std::filesystem::create_directory(dir / "folder");
    std::filesystem::create_symlink(dir / "target", dir / "link");
    std::filesystem::create_symlink(dir / "nowhere", dir / "dangling");
    std::filesystem::create_symlink("/dev/null", dir / "device-link");
    ::mkfifo((dir / "pipe").c_str(), 0600);

    struct TCase {
        std::string Path;
        const char* Refusal; // nullptr: taken
    } cases[] = {
        {dir / "target", nullptr},
        {dir / "new.txt", nullptr},
        {dir / "folder", "it is a folder"},
        {dir / "folder/", "it is a folder"},
        {dir / "link", "it is a symbolic link"},
        {dir / "dangling", "it is a symbolic link"},
        {dir / "device-link", "it is a symbolic link"},
        {dir / "pipe", "it is a pipe"},
        {"/dev/null", "it is a character device"},
        {dir / "missing/new.txt", "No such file or directory"},
        {dir / "target/new.txt", "Not a directory"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Path);
        const auto refusal = OutputFileRefusal(c.Path);
        EXPECT_EQ(refusal.value_or("taken"), c.Refusal ? c.Refusal : "taken");
        if (!c.Refusal)
            continue;
        try {
            OpenOutputFile(c.Path, true);
            ADD_FAILURE() << "opened";
        } catch (const EOutputFileError& error) {
            EXPECT_EQ(std::string(error.what()), c.Refusal);
        }
    }
    EXPECT_FALSE(FileExists(dir / "new.txt")) << "a check creates nothing";
    EXPECT_FALSE(FileExists(dir / "nowhere"));
    EXPECT_EQ(ReadFileBytes(dir / "target"), (std::vector<uint8_t>{1, 2, 3}));

    // Opened to be written later, an existing file keeps its bytes until then.
    OpenOutputFile(dir / "target", false).Close();
    EXPECT_EQ(ReadFileBytes(dir / "target"), (std::vector<uint8_t>{1, 2, 3}));
    OpenOutputFile(dir / "target", true).Close();
    EXPECT_TRUE(ReadFileBytes(dir / "target").empty());
    OpenOutputFile(dir / "new.txt", false).Close();
    EXPECT_TRUE(FileExists(dir / "new.txt"));
}

// A virtual drive's own file and its mount= folder are the drive; the block
// device cases run in the command line's root tests.
TEST(OutputFile, AVirtualDrivesFileAndFolderLieOnIt)
{
    TTempDir dir;
    WriteFileBytes(dir / "card.img", {});
    std::filesystem::create_directories(dir / "root/photos");
    std::filesystem::create_directory(dir / "elsewhere");
    std::filesystem::create_symlink(dir / "root/photos", dir / "elsewhere/photos-link");
    TDriveInfo drive;
    drive.Letter = 'E';
    drive.Virtual = true;
    drive.Target = dir / "card.img";
    drive.MountPoint = dir / "root";

    EXPECT_TRUE(OutputFileOnDrive(dir / "card.img", drive));
    EXPECT_TRUE(OutputFileOnDrive(dir / "root/report.txt", drive));
    EXPECT_TRUE(OutputFileOnDrive(dir / "root/photos/report.txt", drive));
    EXPECT_TRUE(OutputFileOnDrive(dir / "elsewhere/photos-link/report.txt", drive)) << "through a folder link";
    EXPECT_FALSE(OutputFileOnDrive(dir / "elsewhere/report.txt", drive));
    EXPECT_FALSE(OutputFileOnDrive(dir / "card.img.txt", drive));
    drive.MountPoint.clear();
    EXPECT_FALSE(OutputFileOnDrive(dir / "root/report.txt", drive));
}

} // namespace
