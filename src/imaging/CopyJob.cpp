/*
 * Runs the advanced copy: it checks the two Locations, builds the question texts, and drives the
 * raw or compressed engine under a progress display. Run calls these in a fixed order: validation,
 * both questions, a recheck of any drive chosen in the dialog, and only then the progress total
 * and the engine, so nothing is read or written before every check has passed. The progress
 * display is either the caller's, which is only borrowed, or one the host creates and Run owns for
 * the length of the copy. GzipNameOf supplies the name the compressing engine stores in the gzip
 * header.
 */
#include "imaging/CopyJob.h"

#include "engine/CopyCompressedData.h"
#include "engine/CopyRawData.h"
#include "engine/EngineRun.h"
#include "platform/File.h"
#include "platform/Translation.h"
#include "storage/Formatting.h"

#include <algorithm>
#include <cerrno>
#include <memory>
#include <sys/stat.h>

std::optional<std::string> ValidateCopyLocations(const std::string& source, const std::string& destination)
{
    // The checks run in this order and only the first failing one is reported, so an empty source
    // hides an empty destination.
    if (source.empty())
        return Tr("Please specify where you wish to copy data from");
    if (destination.empty())
        return Tr("Please specify where you wish to copy data to");
    // Compared as text, so two spellings of one path pass this check.
    if (source == destination)
        return Tr("Source location cannot be the same as the destination");
    return std::nullopt;
}

std::string CopyConfirmationText(const std::string& source, const std::string& destination)
{
    return SubstituteParams(Tr("About to copy FROM:\r\n\r\n%1\r\n\r\nTO:\r\n\r\n%2\r\n\r\nDo you wish to proceed?"),
                            {source, destination});
}

std::string OverwriteWarningText(const std::string& destination)
{
    return SubstituteParams(Tr("WARNING:\r\n\r\nTHIS WILL OVERWRITE:\r\n\r\n%1\r\n\r\nAre you sure you wish to proceed?"),
                            {destination});
}

std::string GzipNameOf(const std::string& location)
{
    // Native paths use '/', Device paths and the Windows forms '\' and ':'.
    const auto cut = location.find_last_of("\\:/");
    // With no separator the whole location is the name: "/dev/sdb" gives "sdb",
    // "C:\img\card.img.gz" gives "card.img.gz".
    std::string name = cut == std::string::npos ? location : location.substr(cut + 1);
    // The header holds the name of what was compressed: "gzip -dN card.img.gz"
    // must restore card.img, never write over (and then delete) the image itself.
    if (name.size() > 3 && name.compare(name.size() - 3, 3, ".gz") == 0)
        name.resize(name.size() - 3);
    else if (name == ".gz")
        name.clear();
    // A bare ".gz", or a location ending in a separator, leaves nothing, so the header gets
    // "image.img" instead of an empty name.
    return name.empty() ? std::string("image.img") : name;
}

namespace {

// The engine of the choice. Raises the engine's error.
void RunCopyEngine(const TCopyChoice& choice, const TCopyProgressCallback& progress)
{
    struct stat st {};
    // A device destination that platform::IsDevicePath does not recognise must already exist: a
    // failing stat stops the copy with its errno before the engine could create a plain file of
    // that name. Only stat's result is used; st is zeroed only so it is initialised.
    if (choice.DestinationIsDevice && !platform::IsDevicePath(choice.Destination) &&
        ::stat(choice.Destination.c_str(), &st) != 0)
        throw EKivError::System(kMsgCantOpenDestination, choice.Destination, errno);
    // Compression and decompression share one engine, told the direction by a flag; the header
    // name is always derived from the destination.
    if (choice.Compression == ccNone)
        CopyRawData(choice.Source, choice.Destination, choice.StartOffset, choice.MaxBytes, choice.BlockSize,
                    progress);
    else
        CopyCompressedData(choice.Source, choice.Destination, choice.Compression == ccCompress, choice.Level,
                           choice.StartOffset, GzipNameOf(choice.Destination), choice.MaxBytes, choice.BlockSize,
                           progress);
}

// What the progress counts to: the limit, else the source's size from the
// offset on. A decompressed size is known only at the end: then 0, and a
// display shows bytes and speed.
int64_t CopyTotal(const TCopyChoice& choice)
{
    // Example: no limit (-1), a 1000-byte source and offset 200 give 800. An offset past the
    // source's end gives a negative count, which the clamp turns into 0.
    int64_t total = choice.MaxBytes;
    if (total < 0 && choice.Compression != ccDecompress)
        total = static_cast<int64_t>(FileSizeOfPath(choice.Source)) - choice.StartOffset;
    return std::max<int64_t>(total, 0);
}

} // namespace

TExitStatus Run(IEngineHost& host, const TCopyChoice& choice, const TJobRunning& running, IProgressWindow* display)
{
    const TScopedHost hostInForce(host);
    if (const auto problem = ValidateCopyLocations(choice.Source, choice.Destination)) {
        NoProblems(host, {*problem});
        return esInvalid;
    }
    // The overwrite warning is asked only after a yes to the first question; declining either
    // returns esInvalid with nothing touched.
    if (!Confirmed(host, CopyConfirmationText(choice.Source, choice.Destination), mtConfirmation) ||
        !Confirmed(host, OverwriteWarningText(choice.Destination), mtWarning))
        return esInvalid;
    // The drives are checked again after the questions, so a drive that changed while they were
    // open is caught; this counts as esFailed, not esInvalid.
    if ((choice.SourceDrive && !DriveChoiceStands(host, *choice.SourceDrive, TDriveUse::duRead, true)) ||
        (choice.DestinationDrive && !DriveChoiceStands(host, *choice.DestinationDrive, TDriveUse::duWrite, true)))
        return esFailed;

    const int64_t total = CopyTotal(choice);
    TBusyCursor busyCursor;
    // A window created here lives in window and goes when Run ends, whether the engine returned or
    // raised; a caller's display is never deleted.
    std::unique_ptr<IProgressWindow> window;
    if (!display) {
        window = host.CreateProgress();
        display = window.get();
    }
    // Declared after the cursor and window, so it ends first when Run unwinds: running is told
    // false, then the window goes, then the cursor comes back.
    const TRunningScope busy(running);
    // An engine error leaves through here, after those scopes have unwound.
    RunCopyWithProgress(*display, total,
                        [&](const TCopyReports& reports) { RunCopyEngine(choice, reports.Progress); });
    // A finished copy shows no message of its own.
    return esSuccess;
}
