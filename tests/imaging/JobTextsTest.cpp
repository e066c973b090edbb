// The questions and checks of the imaging jobs are what stands between a
// click and an overwritten card; the dialog and the command line share them,
// so a wrong text, a skipped check or a wrong extension rule shows in both.
#include "imaging/BackupRestoreJob.h"
#include "imaging/CopyJob.h"

#include <gtest/gtest.h>

namespace {

// The checks run in order and stop at the first failure, so empty source and destination report
// only the source. Locations are compared as text: "\\\\.\\e:" against "\\\\.\\E:" and "a.img"
// against "./a.img" both pass, even though the second pair names one file.
TEST(CopyJob, ChecksRunInOrderAndCompareExactText)
{
    EXPECT_EQ(ValidateCopyLocations("", ""), "Please specify where you wish to copy data from");
    EXPECT_EQ(ValidateCopyLocations("a.img", ""), "Please specify where you wish to copy data to");
    EXPECT_EQ(ValidateCopyLocations("a.img", "a.img"), "Source location cannot be the same as the destination");
    EXPECT_EQ(ValidateCopyLocations("\\\\.\\e:", "\\\\.\\E:"), std::nullopt) << "case makes a different Location";
    EXPECT_EQ(ValidateCopyLocations("a.img", "./a.img"), std::nullopt);
}

TEST(CopyJob, QuestionsNameBothLocations)
{
    // Each location sits on its own line between blank lines, and every line break is a \r\n pair.
    EXPECT_EQ(CopyConfirmationText("\\\\.\\E:", "/tmp/card.img"),
              "About to copy FROM:\r\n\r\n\\\\.\\E:\r\n\r\nTO:\r\n\r\n/tmp/card.img\r\n\r\nDo you wish to proceed?");
    EXPECT_EQ(OverwriteWarningText("/tmp/card.img"),
              "WARNING:\r\n\r\nTHIS WILL OVERWRITE:\r\n\r\n/tmp/card.img\r\n\r\nAre you sure you wish to proceed?");
}

TEST(CopyJob, GzipNameIsTheLastComponentWithoutGzOrImageImg)
{
    // Only a lowercase ".gz" is dropped from the last component, so "card.img.gz" gives "card.img"
    // while "card.GZ" stays whole. A name left empty ("/tmp/.gz", a trailing slash, a device path
    // or an empty location) falls back to "image.img".
    const std::pair<const char*, const char*> cases[] = {
        {"/home/me/card.img.gz", "card.img"}, {"card.gz", "card"}, {"C:\\images\\sd.gz", "sd"},
        {"/tmp/card.img", "card.img"}, {"/tmp/card.GZ", "card.GZ"}, {"/tmp/.gz", "image.img"},
        {"\\\\.\\E:", "image.img"}, {"/tmp/dir/", "image.img"}, {"", "image.img"},
    };
    for (const auto& [location, name] : cases)
        EXPECT_EQ(GzipNameOf(location), name) << location;
}

TEST(BackupRestoreJob, BothChecksRunAndEachModeHasItsTexts)
{
    // Unlike the copy checks, both missing items are reported together. The first argument picks
    // the restore texts, and a true second argument drops the drive message, as the third and
    // fourth calls show.
    EXPECT_EQ(ValidateBackupRestore(false, false, ""),
              (std::vector<std::string>{"Please specify which drive is to be backed up.", "Please specify where to store the backup."}));
    EXPECT_EQ(ValidateBackupRestore(true, false, ""),
              (std::vector<std::string>{"Please specify drive to restore.", "Please specify which backup to restore."}));
    EXPECT_EQ(ValidateBackupRestore(true, true, ""), (std::vector<std::string>{"Please specify which backup to restore."}));
    EXPECT_TRUE(ValidateBackupRestore(false, true, "x.img").empty());

    EXPECT_EQ(BackupRestoreConfirmationText(false, 'E', "/tmp/card.img"),
              "Are you sure you wish to backup drive E: to:\r\n\r\n/tmp/card.img");
    // The restore question keeps a space before its first \r\n pair, and the compared text must
    // match it exactly.
    EXPECT_EQ(BackupRestoreConfirmationText(true, 'E', "/tmp/card.img"),
              "Are you sure you wish to restore \r\n\r\n/tmp/card.img\r\n\r\nto drive E:?");
    EXPECT_EQ(BackupRestoreCompletedText(false), "Backup completed successfully.");
    EXPECT_EQ(BackupRestoreCompletedText(true), "Restore completed successfully.");
}

TEST(BackupRestoreJob, ExtensionIsFromTheLastDotOfTheName)
{
    // The extension starts at the last dot of the last path component. A dot only in a directory
    // name ("/tmp/dir.d/card") gives an empty extension, and a trailing dot gives ".".
    const std::pair<const char*, const char*> cases[] = {
        {"card.img.gz", ".gz"}, {"card.GZ", ".GZ"}, {"card", ""}, {"/tmp/dir.d/card", ""}, {"archive.", "."},
        {"/tmp/x.gz", ".gz"},
    };
    for (const auto& [name, extension] : cases)
        EXPECT_EQ(FileExtensionOf(name), extension) << name;
}

} // namespace
