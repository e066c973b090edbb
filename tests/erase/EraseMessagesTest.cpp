// A failed erase must say why, in words that fit the cause: a hint to close
// open files after an I/O error, or to format a drive that is full or out of
// the user's rights, sends the user the wrong way; a failure without its
// counts hides files left unwiped or free space left unreached.
#include "erase/EraseJob.h"
#include "support/ScriptedHost.h"

#include <gtest/gtest.h>

using namespace testsupport;

namespace {

// One outcome's expected message; Entire is passed through as EraseOutcomeMessage's second
// argument.
struct TMessageCase {
    const char* Name;
    TShredOutcome Outcome;
    bool Entire;
    TShredFailure Failure;
    std::string Hint; // after "Unable to complete overwrite.\r\n\r\n"; the whole text for other outcomes
};

// Lets googletest print a failing parameter by its Name instead of dumping the struct's bytes.
void PrintTo(const TMessageCase& c, std::ostream* os)
{
    *os << c.Name;
}

class EraseOutcome : public ::testing::TestWithParam<TMessageCase> {};

TEST_P(EraseOutcome, HintFitsTheCauseAndTheCauseGoesBeside)
{
    const auto& c = GetParam();
    const TEraseOutcomeMessage message = EraseOutcomeMessage(c.Outcome, c.Entire, c.Failure);
    // Success and cancel give the whole text as a plain information message; only a failure gets
    // the prefix, the warning type and a shown dialog.
    if (c.Outcome != soFailed) {
        EXPECT_EQ(message.Text, c.Hint);
        EXPECT_EQ(message.Type, mtInformation);
        return;
    }
    // The fixed first line, then the hint chosen by the cause and counts; the detail is carried
    // over unchanged beside the text.
    EXPECT_EQ(message.Text, "Unable to complete overwrite.\r\n\r\n" + c.Hint);
    EXPECT_EQ(message.Type, mtWarning);
    EXPECT_EQ(message.Detail, c.Failure.Detail);

    // One scripted answer for the single dialog that ShowEraseOutcome must raise, with the same
    // type and detail.
    TScriptedHost host;
    host.Answer({mrOk});
    ShowEraseOutcome(message);
    ASSERT_EQ(host.Messages().size(), 1u);
    EXPECT_EQ(host.Messages()[0].Type, mtWarning);
    EXPECT_EQ(host.Messages()[0].Detail, c.Failure.Detail);
}

// A failure with only a cause and a detail; the default detail names a device.
TShredFailure Cause(TShredCause cause, const std::string& detail = "/dev/sdz: reason")
{
    TShredFailure failure;
    failure.Cause = cause;
    failure.Detail = detail;
    return failure;
}

TShredFailure Counts(int64_t notWiped, int64_t notPutBack, int64_t outOfReach, bool forRoot, TShredCause cause)
{
    // With scNone the detail is empty, so the text must come from the counts alone; any other
    // cause names a file.
    TShredFailure failure = Cause(cause, cause == scNone ? "" : "/mnt/card/a.jpg: reason");
    failure.FilesNotWiped = notWiped;
    failure.FilesNotPutBack = notPutBack;
    failure.BytesOutOfReach = outOfReach;
    failure.ReservedForRoot = forRoot;
    return failure;
}

// The counts come first and a cause's hint follows only where it has one: FilesNotWiped adds the
// busy hint, while OneFileNotWiped under scOther adds nothing and uses the singular. Sizes show
// both forms: 3407872 bytes is 3.25 × 1048576, shown as "3.2 MB"; 524288 is 512 × 1024, shown as
// "512.0 KB".
INSTANTIATE_TEST_SUITE_P(
    Causes, EraseOutcome,
    ::testing::Values(
        TMessageCase{"Complete", soSuccess, false, {}, "Overwrite complete."},
        TMessageCase{"Cancelled", soCancelled, true, {}, "Operation canceled."},
        TMessageCase{"HeldDrive", soFailed, true, Cause(scBusy),
                     "Please ensure that no files are open on this drive, or applications using it"},
        TMessageCase{"NoFileSystem", soFailed, false, Cause(scNoFileSystem), "Please ensure this drive is formatted."},
        TMessageCase{"IoError", soFailed, true, Cause(scIoError),
                     "The drive reported an error while it was being written; it may be failing."},
        TMessageCase{"Removed", soFailed, true, Cause(scDriveRemoved),
                     "The drive was removed before the operation finished."},
        TMessageCase{"Full", soFailed, false, Cause(scNoSpace), "The drive is full."},
        TMessageCase{"NoRights", soFailed, false, Cause(scNoRights),
                     "You do not have the right to write to this drive; an administrator (root) has."},
        TMessageCase{"NotMounted", soFailed, false, Cause(scNotMounted),
                     "The drive is not mounted: please mount it first, or run the erase as an administrator "
                     "(root), who has it mounted for the run."},
        TMessageCase{"ReadOnly", soFailed, false, Cause(scReadOnly),
                     "The drive is mounted read-only, or write-protected."},
        TMessageCase{"Covered", soFailed, true, Cause(scCovered),
                     "Another file system is mounted over this drive's folder, so nothing was written. Please "
                     "unmount the other file system first."},
        TMessageCase{"Other", soFailed, false, Cause(scOther), "The cause is given with this message."},
        TMessageCase{"FilesNotWiped", soFailed, false, Counts(3, 0, 0, false, scBusy),
                     "3 files could not have their slack space shredded. Please ensure that no files are open on "
                     "this drive, or applications using it"},
        TMessageCase{"OneFileNotWiped", soFailed, false, Counts(1, 0, 0, false, scOther),
                     "1 file could not have its slack space shredded."},
        TMessageCase{"NotPutBack", soFailed, false, Counts(0, 2, 0, false, scNone),
                     "2 files in hand when an earlier erase was interrupted had changed since and could not be "
                     "put back."},
        TMessageCase{"KeptForRoot", soFailed, false, Counts(0, 0, 3407872, true, scNone),
                     "3.2 MB (3407872 bytes) of free space could not be overwritten: the file system keeps it for "
                     "the administrator (root)."},
        TMessageCase{"KeptByTheFileSystem", soFailed, false, Counts(0, 0, 524288, false, scNone),
                     "512.0 KB (524288 bytes) of free space could not be overwritten: the file system keeps it back "
                     "for itself, and it could not be released."}),
    [](const auto& info) { return std::string(info.param.Name); });

} // namespace
