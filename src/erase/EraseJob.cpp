/*
 * Checks an erase choice, asks before a whole drive is destroyed, runs the chosen areas through a
 * TShredder and turns what it reports into a closing message. Run is the path through it all:
 * ValidateErase, the confirmation, DriveChoiceStands, copying method, passes, verify, discard and
 * trim onto the shredder, RunErase, then EraseOutcomeMessage with ReleaseNotice and ShowOutcome.
 * The shredder's LastFailure, LastRelease and LastReleaseDetail are read right after each call, so
 * their order matters. Messages are shown through Host(), which TScopedHost keeps set to Run's
 * host while it lasts.
 */
#include "erase/EraseJob.h"

#include "engine/HostMessages.h"
#include "engine/VerifyAfterWriting.h"
#include "platform/Translation.h"
#include "storage/AdminRights.h"
#include "storage/Formatting.h"
#include "storage/Locations.h"

#include <array>
#include <vector>

namespace {

// Position i holds the short name of TShredMethod value i; MethodOfName casts the index back to a
// method and MethodShortName indexes by the method, so the order must follow the enum.
constexpr std::array<const char*, kShredMethodCount> kShortNames{"zeros", "ones", "random", "rcmp",
                                                                 "dod-e", "dod-ece", "gutmann"};

} // namespace

// Checks run in a fixed order and the first failure wins: the front end's refusal, then a chosen
// drive, then (not for a repair) the areas and a positive pass count, and last the pass ceiling,
// which also holds for a repair.
std::optional<std::string> ValidateErase(const TEraseChoice& choice)
{
    if (!choice.Drive.Refusal.empty())
        return choice.Drive.Refusal;
    if (!choice.Drive.Chosen())
        return Tr("Please select which drive you wish to overwrite.");
    // The fixed count of a method overrides the user's, so a user count of 0 passes the check for
    // a method with a count of its own.
    const int64_t passes = ShownPasses(choice.Method, choice.Passes);
    if (!choice.Repair) {
        if (!choice.EntireDrive && !choice.FreeSpace)
            return Tr("Please specify whether you wish to destroy the entire contents of the drive selected, or just "
                      "it's unused storage.");
        // Choosing free space alone is not enough: e.g. FreeSpace true with UnusedStorage and
        // FileSlack both false is refused here.
        if (choice.FreeSpace && !choice.UnusedStorage && !choice.FileSlack)
            return Tr("Please select which unused areas of the drive you would like to overwrite from the checkboxes "
                      "shown");
        if (passes <= 0)
            return Tr("Please specify a number of passes greater than zero.");
    }
    // Only the command line can ask for more: the dialog's field stops there.
    if (passes > kMaxErasePasses)
        return SubstituteParams(Tr("--passes takes at most %1, as the dialog does."), {kMaxErasePasses});
    return std::nullopt;
}

int64_t ShownPasses(TShredMethod method, int64_t userPasses)
{
    // FixedPassCount gives nullopt for a method without a count of its own, and then the user's
    // count is shown.
    return FixedPassCount(method).value_or(userPasses);
}

std::string EraseConfirmationText(char letter)
{
    return SubstituteParams(Tr("WARNING:\r\n\r\nThe option you have selected will DESTROY all data on the drive "
                               "%1:\r\n\r\nAre you sure you wish to proceed?"),
                            {letter});
}

namespace {

// Runs the chosen operations with the shredder's method and passes: the whole
// drive, or unused storage and then (only while all went well, or all but
// free space the fill could not reach) file slack. failure receives why the
// run did not complete.
TShredOutcome RunErase(TShredder& shredder, char letter, const TEraseChoice& choice, TShredFailure& failure)
{
    // Cleared first so a run that calls nothing, such as free space with only file slack chosen,
    // returns no stale record.
    failure = {};
    if (choice.EntireDrive) {
        const TShredOutcome outcome =
            shredder.DestroyDevice(choice.Drive.Choice.WholeCard ? DevicePathOfChoice(choice.Drive.Choice)
                                                                 : DevicePathOf(letter),
                                   false, false);
        failure = shredder.LastFailure();
        return outcome;
    }
    TShredOutcome outcome = soSuccess;
    if (choice.UnusedStorage) {
        outcome = shredder.DestroyFreeSpace(letter, false);
        failure = shredder.LastFailure();
    }
    // Free space out of reach is reported, but the fill itself went well.
    const bool onlyOutOfReach = outcome == soFailed && failure.Cause == scNone && failure.FilesNotPutBack == 0 &&
                                failure.BytesOutOfReach > 0;
    // Slack is wiped only when the fill went well or only failed on unreachable space; e.g. a fill
    // ending with scNoSpace skips slack and returns soFailed.
    if ((outcome == soSuccess || onlyOutOfReach) && choice.FileSlack) {
        const TShredOutcome slack = shredder.DestroyFileSlack(letter, false);
        // LastFailure after the slack wipe replaces the whole record, so the fill's out-of-reach
        // bytes and their reason are saved here and put back, or the hint would lose them.
        const int64_t outOfReach = failure.BytesOutOfReach;
        const bool forRoot = failure.ReservedForRoot;
        failure = shredder.LastFailure();
        failure.BytesOutOfReach = outOfReach;
        failure.ReservedForRoot = forRoot;
        // A successful slack wipe keeps the fill's outcome, which may still be soFailed for
        // unreachable space; any other slack outcome replaces it.
        outcome = slack == soSuccess ? outcome : slack;
    }
    return outcome;
}

std::string AmountText(int64_t bytes)
{
    // The amount is scaled in steps of 1024 with one decimal place, and the exact byte count
    // follows in parentheses.
    return SubstituteParams(Tr("%1 (%2 bytes)"),
                            {FormatWithUnits(bytes, {Tr("bytes"), Tr("KB"), Tr("MB"), Tr("GB"), Tr("TB")}, 1024, 1),
                             Int64ToText(bytes)});
}

// The sentence that fits a cause; empty for a cause that has none.
std::string CauseHint(TShredCause cause)
{
    // Each cause with a fitting sentence returns it; the rest fall through to an empty string,
    // which FailureHint skips.
    switch (cause) {
    case scBusy:
        return Tr("Please ensure that no files are open on this drive, or applications using it");
    case scIoError:
        return Tr("The drive reported an error while it was being written; it may be failing.");
    case scDriveRemoved:
        return Tr("The drive was removed before the operation finished.");
    case scNoSpace:
        return Tr("The drive is full.");
    case scNoRights:
        return Tr("You do not have the right to write to this drive; an administrator (root) has.");
    case scNoFileSystem:
        return Tr("Please ensure this drive is formatted.");
    case scNotMounted:
        return Tr("The drive is not mounted: please mount it first, or run the erase as an administrator (root), "
                  "who has it mounted for the run.");
    case scReadOnly:
        return Tr("The drive is mounted read-only, or write-protected.");
    case scCovered:
        return Tr("Another file system is mounted over this drive's folder, so nothing was written. Please unmount "
                  "the other file system first.");
    case scNone:
    case scOther:
    case scVerifyFailed: // told with its numbers
        break;
    }
    return {};
}

// The hint of a failure: the counts first, then what fits the cause.
std::string FailureHint(const TShredFailure& failure)
{
    // Sentences are gathered in a fixed order: verification, files not wiped, files not put back,
    // free space out of reach, then the cause.
    std::vector<std::string> sentences;
    // A negative VerifyFailedAtByte means no verification failed; the singular text is chosen only
    // when exactly one block was verified.
    if (failure.VerifyFailedAtByte >= 0)
        sentences.push_back(VerificationFailedText(failure.VerifyFailedAtByte) + ": " +
                            SubstituteParams(failure.BlocksVerified == 1
                                                 ? Tr("%1 of %2 block (%3 bytes each) did not read back as written.")
                                                 : Tr("%1 of %2 blocks (%3 bytes each) did not read back as written."),
                                             {failure.BadBlocks, failure.BlocksVerified, Int64ToText(failure.BlockBytes)}));
    if (failure.FilesNotWiped > 0)
        sentences.push_back(SubstituteParams(failure.FilesNotWiped == 1
                                                 ? Tr("%1 file could not have its slack space shredded.")
                                                 : Tr("%1 files could not have their slack space shredded."),
                                             {failure.FilesNotWiped}));
    if (failure.FilesNotPutBack > 0)
        sentences.push_back(SubstituteParams(
            failure.FilesNotPutBack == 1
                ? Tr("%1 file in hand when an earlier erase was interrupted had changed since and could not be put back.")
                : Tr("%1 files in hand when an earlier erase was interrupted had changed since and could not be put "
                     "back."),
            {failure.FilesNotPutBack}));
    if (failure.BytesOutOfReach > 0)
        sentences.push_back(SubstituteParams(
            failure.ReservedForRoot
                ? Tr("%1 of free space could not be overwritten: the file system keeps it for the administrator (root).")
                : Tr("%1 of free space could not be overwritten: the file system keeps it back for itself, and it could "
                     "not be released."),
            {AmountText(failure.BytesOutOfReach)}));
    const std::string cause = CauseHint(failure.Cause);
    if (!cause.empty())
        sentences.push_back(cause);
    // Nothing else said: the hint either says the cause is unknown or points at Detail, which is
    // shown beside the message.
    if (sentences.empty())
        sentences.push_back(failure.Detail.empty() ? Tr("The cause is unknown.")
                                                   : Tr("The cause is given with this message."));
    std::string hint;
    // Sentences are joined with one space and no leading space.
    for (const auto& sentence : sentences)
        hint += (hint.empty() ? "" : " ") + sentence;
    return hint;
}

} // namespace

TEraseOutcomeMessage EraseOutcomeMessage(TShredOutcome outcome, bool entireDrive, const TShredFailure& failure)
{
    if (outcome == soSuccess)
        return {Tr("Overwrite complete."), mtInformation, {}};
    if (outcome == soCancelled)
        return {Tr("Operation canceled."), mtInformation, {}};
    std::string hint;
    // A record that names no cause and no counts gets a general hint for the mode: open files for
    // a whole drive, formatting for free space.
    if (failure.Cause == scNone && failure.FilesNotWiped == 0 && failure.FilesNotPutBack == 0 &&
        failure.BytesOutOfReach == 0)
        hint = entireDrive ? Tr("Please ensure that no files are open on this drive, or applications using it")
                           : Tr("Please ensure this drive is formatted.");
    else
        hint = FailureHint(failure);
    // The hint follows the headline after a blank line; the failure's Detail goes into the
    // message's Detail for the dialog or stderr.
    return {Tr("Unable to complete overwrite.") + std::string("\r\n\r\n") + hint, mtWarning, failure.Detail};
}

std::string ReleaseNotice(TShredRelease release)
{
    switch (release) {
    // Nothing was asked, so there is nothing to tell and the empty string is returned.
    case rlNotAsked:
        break;
    case rlDiscarded:
        return Tr("The drive's blocks were released (discard).");
    case rlDiscardedZeroed:
        return Tr("The drive's blocks were released (discard), and the drive now reads as zeros.");
    case rlNoDiscard:
        return Tr("The drive does not support discard, so its blocks were not released.");
    case rlDiscardFailed:
        return Tr("The drive's blocks could not be released (discard).");
    case rlTrimmed:
        return Tr("The free blocks of the drive's file system were released (trim).");
    case rlNoTrim:
        return Tr("The drive's file system does not support trim, so its free blocks were not released.");
    case rlTrimFailed:
        return Tr("The free blocks of the drive's file system could not be released (trim).");
    }
    return {};
}

void ShowEraseOutcome(const TEraseOutcomeMessage& message)
{
    // Host() is the host in force; Run sets it with TScopedHost, so a caller outside Run must have
    // one in force itself.
    Host().ShowMessageWithDetail(UnwrapMessageText(message.Text), message.Type, Buttons({mbOK}), message.Detail);
}

TEraseOutcomeMessage RepairOutcomeMessage(TShredOutcome outcome, const TShredFailure& failure)
{
    if (outcome == soSuccess)
        return {Tr("Repair complete."), mtInformation, {}};
    // Unlike the erase message there is no general fallback hint; FailureHint's own fallback
    // covers an empty record.
    return {Tr("Unable to complete repair.") + std::string("\r\n\r\n") + FailureHint(failure), mtWarning, failure.Detail};
}

std::optional<TShredMethod> MethodOfName(const std::string& name)
{
    // Titles are tried before short names, so a title equal to a short name picks the title's
    // method.
    if (const auto method = MethodOfTitle(name))
        return method;
    for (size_t i = 0; i < kShortNames.size(); ++i)
        if (name == kShortNames[i])
            return static_cast<TShredMethod>(i);
    return std::nullopt;
}

std::optional<TShredVerify> VerifyOfName(const std::string& name)
{
    // Only these exact lowercase words are accepted; anything else, including "Off", gives
    // nullopt.
    if (name == "off")
        return svOff;
    if (name == "last")
        return svLastPass;
    if (name == "all")
        return svEveryPass;
    return std::nullopt;
}

std::string MethodShortName(TShredMethod method)
{
    const auto index = static_cast<size_t>(method);
    // A value outside the table gives an empty name instead of reading past the array.
    return index < kShortNames.size() ? kShortNames[index] : "";
}

namespace {

// Shows the outcome; a failure for want of a right says, beside its cause,
// how to get it where the front end knows.
void ShowOutcome(IEngineHost& host, TEraseOutcomeMessage message, const TShredFailure& failure)
{
    // The advice is added only for a missing-rights failure, when the front end gives some and the
    // process lacks administrator rights, on a new line after any Detail.
    const std::string advice = host.AdministratorRightsAdvice();
    if (failure.Cause == scNoRights && !advice.empty() && !HasAdministratorRights())
        message.Detail += (message.Detail.empty() ? "" : "\n") + advice;
    ShowEraseOutcome(message);
}

} // namespace

TExitStatus Run(IEngineHost& host, TShredder& shredder, const TEraseChoice& choice, const TJobRunning& running)
{
    // Keeps host in force for the whole run, so ShowEraseOutcome and Host() reach this host.
    const TScopedHost hostInForce(host);
    // The first failing check goes to NoProblems and nothing is written; the exit status is
    // esInvalid.
    if (const auto problem = ValidateErase(choice)) {
        NoProblems(host, {*problem});
        return esInvalid;
    }
    const char letter = choice.Drive.Choice.Letter;
    TShredOutcome outcome = soFailed;
    // A repair skips the confirmation and the drive recheck and ignores areas, method and passes.
    if (choice.Repair) {
        {
            // The inner braces end the running scope before the outcome is shown, so running is
            // told false while the message is up.
            const TRunningScope busy(running);
            outcome = shredder.RepairDrive(letter, false);
        }
        ShowOutcome(host, RepairOutcomeMessage(outcome, shredder.LastFailure()), shredder.LastFailure());
        return outcome == soSuccess ? esSuccess : esFailed;
    }
    // A whole card has no file system of its own: only all of it is erased.
    if (choice.Drive.Choice.WholeCard && !choice.EntireDrive) {
        // Names the card and the volume of this letter so the user can pick the volume instead.
        NoProblems(host, {SubstituteParams(Tr("The whole card %1 can only be erased entirely; its unused storage and "
                                              "file slack are erased volume by volume (%2 and the card's other "
                                              "drives)."),
                                           {DriveNameOf(choice.Drive.Choice), DriveNameOf({letter, {}})})});
        return esInvalid;
    }
    const std::string warning =
        choice.Drive.Choice.WholeCard
            ? SubstituteParams(Tr("WARNING:\r\n\r\nThe option you have selected will DESTROY all data on the whole "
                                  "card %1: its partition table and every partition on it.\r\n\r\nAre you sure you "
                                  "wish to proceed?"),
                               {DriveNameOf(choice.Drive.Choice)})
            : EraseConfirmationText(letter);
    // Only a whole-drive erase asks; declining ends with esInvalid and the drive untouched.
    if (choice.EntireDrive && !Confirmed(host, warning, mtWarning))
        return esInvalid;
    // The free-space wipes write through the mounted file system, so only
    // a whole-drive erase needs the right to write to the device itself.
    if (!DriveChoiceStands(host, choice.Drive.Choice,
                           choice.EntireDrive ? TDriveUse::duWrite : TDriveUse::duMountedFiles))
        return esFailed;

    shredder.IntMethod = choice.Method;
    // The count is at most kMaxErasePasses after validation, so the narrowing to 32 bits keeps its
    // value.
    shredder.IntPasses = static_cast<int32_t>(ShownPasses(choice.Method, choice.Passes));
    // Verification, discard and trim are passed on only for the mode they belong to, so a leftover
    // setting from the choice cannot reach the other mode.
    shredder.IntVerify = choice.EntireDrive ? choice.Verify : svOff;
    shredder.IntDiscard = choice.EntireDrive && choice.Discard;
    shredder.IntTrimFreeSpace = choice.FreeSpace && choice.UnusedStorage && choice.TrimFreeSpace;
    TShredFailure failure;
    TShredRelease release = rlNotAsked;
    std::string releaseDetail;
    {
        // Release and its detail are read inside the scope, right after the run that set them.
        const TRunningScope busy(running);
        outcome = RunErase(shredder, letter, choice, failure);
        release = shredder.LastRelease();
        releaseDetail = shredder.LastReleaseDetail();
    }
    TEraseOutcomeMessage message = EraseOutcomeMessage(outcome, choice.EntireDrive, failure);
    // What the release did is told after the overwrite went through; that
    // it could not be done is no failure of the overwrite.
    if (outcome == soSuccess && release != rlNotAsked) {
        // The notice follows the overwrite's text after a blank line.
        message.Text += "\r\n\r\n" + ReleaseNotice(release);
        // A success message carries no failure Detail, so the release detail can take its place.
        message.Detail = releaseDetail;
    }
    // The cause goes beside the message.
    ShowOutcome(host, message, failure);
    // Cancelled and failed runs both give esFailed.
    return outcome == soSuccess ? esSuccess : esFailed;
}
