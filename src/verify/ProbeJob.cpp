/*
 * Runs a capacity probe as a user job. RunProbeJob checks the drive choice, looks up its disk,
 * refuses the system disk, asks for confirmation and checks the choice again, then runs ProbeDisk
 * inside a running scope and shows a closing message. ProbeDisk picks the undo file's place, opens
 * the device, first writes back blocks left by an interrupted probe of the same card, creates a
 * fresh undo file under a new salt, calls RunCapacityProbe and sends the report lines to the sink.
 * The undo path is built from ProbeCardIdentity and opened again before each probe, which is how a
 * killed probe's blocks get back. Run turns the outcome into an exit status.
 */
#include "verify/ProbeJob.h"

#include "platform/DriveTable.h"
#include "platform/Mounts.h"
#include "platform/OSError.h"
#include "platform/Sysfs.h"
#include "platform/Translation.h"
#include "storage/DriveList.h"
#include "storage/Formatting.h"
#include "storage/KivError.h"
#include "verify/ProbeBlocks.h"
#include "verify/ProbeRestore.h"

#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sys/stat.h>

namespace {

// A drive letter as the user sees it: 'E' gives "E:".
std::string DriveName(char letter)
{
    return std::string(1, letter) + ":";
}

// A missing attribute gives ""; spaces and tabs are cut from both ends.
std::string SysText(const std::string& path)
{
    std::string text = platform::ReadSysLine(path).value_or("");
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t'))
        text.pop_back();
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
        text.erase(text.begin());
    return text;
}

// The serial number the system knows for a disk: an SD card's CID, a disk's
// own serial or world-wide id, or that of the USB device it hangs off.
std::string DiskSerial(const std::string& sysDir)
{
    // attribute + 8 skips "/device/", so the result starts with "cid", "serial" or "wwid", e.g.
    // "serial ABC".
    for (const char* attribute : {"/device/cid", "/device/serial", "/device/wwid"}) {
        const std::string value = SysText(sysDir + attribute);
        if (!value.empty())
            return std::string(attribute + 8) + " " + value;
    }
    // Resolves the device link to its real folder, so walking up follows the hardware chain toward
    // the USB device.
    char resolved[PATH_MAX];
    if (!::realpath((sysDir + "/device").c_str(), resolved))
        return {};
    std::string folder = resolved;
    // At most 8 levels up, stopping at the root; the first folder with a serial wins, and its
    // idVendor and idProduct are added.
    for (int level = 0; level < 8 && folder.size() > 1; ++level) {
        const std::string serial = SysText(folder + "/serial");
        if (!serial.empty())
            return "usb " + SysText(folder + "/idVendor") + ":" + SysText(folder + "/idProduct") + " serial " + serial;
        // Drops the last path part: "/a/b" gives "/a", and "/a" gives "", which ends the loop.
        folder = folder.substr(0, folder.rfind('/'));
    }
    return {};
}

// The device a folder's file system lives on: that of the folder, or of the
// nearest one above it that exists.
std::optional<dev_t> DeviceOfFolder(std::string folder)
{
    // Walks up one folder at a time: "/x/y/z" missing tries "/x/y", then "/x", then "/"; a path
    // with no slash gives nullopt.
    for (;;) {
        struct stat st {};
        if (::stat(folder.c_str(), &st) == 0)
            return st.st_dev;
        const auto slash = folder.rfind('/');
        if (slash == std::string::npos)
            return std::nullopt;
        folder = slash == 0 ? "/" : folder.substr(0, slash);
    }
}

std::string SecondsText(double seconds)
{
    // Three decimals, e.g. 1.5 s becomes "1.500" before the separator is swapped.
    char text[32];
    std::snprintf(text, sizeof text, "%.3f", seconds);
    std::string number = text;
    // Shown to the user: the separator of the user's numbers.
    number.replace(number.find('.'), 1, platform::UserDecimalSeparator());
    return SubstituteParams(Tr("%1 s"), {number});
}

std::string VerdictText(const TProbeResult& result)
{
    // The real size is the one parameter of every fake verdict.
    const std::vector<TParamValue> at{result.RealBytes};
    switch (result.Kind) {
    case TProbeKind::pkGenuine: return Tr("genuine");
    case TProbeKind::pkWraps: return SubstituteParams(Tr("fake, wraps at %1 bytes"), at);
    case TProbeKind::pkLosesWrites: return SubstituteParams(Tr("fake, loses writes beyond %1 bytes"), at);
    case TProbeKind::pkReturnsZeros: return SubstituteParams(Tr("fake, returns zeros beyond %1 bytes"), at);
    case TProbeKind::pkFails: return SubstituteParams(Tr("fake or failing, transfers fail beyond %1 bytes"), at);
    }
    return {};
}

std::string CacheText(const TProbeResult& result)
{
    // The cache size in the same unit steps as ProbeBytesText uses.
    const std::string size = FormatWithUnitsUnsigned(static_cast<uint64_t>(result.CacheBytes),
                                                     {Tr("bytes"), Tr("KB"), Tr("MB"), Tr("GB"), Tr("TB")}, 1024, 0);
    switch (result.Cache) {
    case TCacheFinding::cfNoneSeen: return Tr("none seen (blocks read back at once already showed the loss)");
    case TCacheFinding::cfFound:
        return SubstituteParams(Tr("found, up to %1; %1 written elsewhere before every read-back"), {size});
    case TCacheFinding::cfAssumed:
        return SubstituteParams(Tr("none found; %1 assumed and written elsewhere before every read-back"), {size});
    }
    return {};
}

// The message of a drive that cannot be opened for the probe.
EKivError OpenError(const TProbeDisk& disk, const platform::EOSError& error)
{
    // EBUSY gets its own text because ProbeDisk treats it as a refusal, not a failure; every other
    // error gets the general one.
    if (error.ErrorCode() == EBUSY)
        return EKivError::System(SubstituteParams(Tr("Drive %1 is in use: the file systems of %2 cannot be unmounted, "
                                                     "or another program holds it. Nothing has been written."),
                                                  {DriveName(disk.Letter), disk.DiskPath}),
                                 error.Path(), error.ErrorCode());
    return EKivError::System(SubstituteParams(Tr("Unable to open drive %1 (%2)"), {DriveName(disk.Letter), disk.DiskPath}),
                             error.Path(), error.ErrorCode());
}

bool FileExists(const std::string& path)
{
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0;
}

} // namespace

// Returns the first problem found, or nullopt when the probe may go on.
std::optional<std::string> ValidateProbe(const TDriveArgument& drive)
{
    if (!drive.Chosen())
        return Tr("Please select which drive you wish to probe.");
    if (!drive.Refusal.empty())
        return drive.Refusal;
    return std::nullopt;
}

// On every failure Problem is set and Disk stays empty. A virtual drive is taken from the drive
// table as it is; a real one must be a block device.
TProbeDiskLookup FindProbeDisk(char letter)
{
    TProbeDiskLookup lookup;
    platform::TDriveTable table;
    try {
        table = platform::LoadDriveTable();
    } catch (const platform::EDriveConfigError& error) {
        lookup.Problem = error.what();
        return lookup;
    }
    const platform::TDriveInfo* drive = table.Find(letter);
    if (!drive) {
        lookup.Problem = SubstituteParams(Tr("There is no drive %1."), {DriveName(letter)});
        return lookup;
    }
    TProbeDisk disk;
    disk.Letter = drive->Letter;
    disk.HoldsSystem = drive->HoldsSystem;
    disk.DriveIdentity = drive->Identity;
    if (drive->Virtual) {
        disk.Virtual = true;
        // A virtual drive skips the block-device checks and uses the table's size as the claimed
        // capacity.
        disk.Location = std::string("\\\\.\\") + drive->Letter + ":";
        disk.DiskPath = drive->Target;
        disk.ClaimedBytes = drive->SizeBytes;
        lookup.Disk = disk;
        return lookup;
    }
    struct stat st {};
    if (::stat(drive->Target.c_str(), &st) != 0 || !S_ISBLK(st.st_mode)) {
        lookup.Problem = SubstituteParams(Tr("Drive %1 (%2) is not a block device."), {DriveName(letter), drive->Target});
        return lookup;
    }
    // DiskOf maps a partition to its whole disk, so the probe covers the whole disk, as the
    // confirmation text says.
    disk.Device = platform::DiskOf(st.st_rdev);
    const std::string sysDir = platform::SysBlockDir("/sys", disk.Device);
    const std::string name = platform::UeventDevName(sysDir);
    // The name from the disk's uevent; when empty, the drive table's target stands in.
    disk.DiskPath = name.empty() ? drive->Target : "/dev/" + name;
    disk.Location = disk.DiskPath;
    // A missing size reads as 0 claimed bytes.
    disk.ClaimedBytes = platform::ReadSysNumber(sysDir + "/size").value_or(0) * platform::kSysfsUnitBytes;
    lookup.Disk = disk;
    return lookup;
}

std::optional<std::string> ProbeDiskRefusal(const TProbeDisk& disk)
{
    // The one refusal: the disk that holds the running system.
    if (disk.HoldsSystem)
        return SubstituteParams(Tr("Drive %1 is on %2, the disk that holds the running system. It is never probed or "
                                   "repartitioned."),
                                {DriveName(disk.Letter), disk.DiskPath});
    return std::nullopt;
}

// The warning differs only in whether blocks are saved and written back.
std::string ProbeConfirmationText(const TProbeDisk& disk, bool destructive)
{
    const std::string what =
        SubstituteParams(Tr("Probing drive %1 writes test blocks across its whole disk, %2 (%3 claimed)"),
                         {DriveName(disk.Letter), disk.DiskPath, ProbeBytesText(disk.ClaimedBytes)});
    const std::string keeping =
        destructive ? Tr(", and does NOT write back what they overwrite: data on the disk will be damaged, requiring it "
                         "to be reformatted afterwards. Its file systems are unmounted first.")
                    : Tr(". Every block is read and saved first and written back at the end; its file systems are "
                         "unmounted for the probe.");
    return what + keeping + "\r\n\r\n" + SubstituteParams(Tr("Do you wish to probe drive %1?"), {DriveName(disk.Letter)});
}

// Tried in order: a loop device's backing file, the disk's serial, then vendor and model. The
// claimed size is always appended, so two cards with one serial but different sizes differ.
std::string ProbeCardIdentity(const TProbeDisk& disk)
{
    const std::string size = " size " + std::to_string(disk.ClaimedBytes);
    if (disk.Virtual)
        return "file " + disk.DiskPath + size;
    const std::string sysDir = platform::SysBlockDir("/sys", disk.Device);
    const std::string backing = SysText(sysDir + "/loop/backing_file");
    if (!backing.empty())
        return "loop " + backing + size;
    const std::string serial = DiskSerial(sysDir);
    if (!serial.empty())
        return serial + size;
    return "model " + SysText(sysDir + "/device/vendor") + " " + SysText(sysDir + "/device/model") + size;
}

// Problem is set, and Path left empty, when no folder is known or the folder is on the probed
// disk, where the probe would overwrite its own undo file. A virtual drive skips that check.
TProbeUndoPlace ProbeUndoPlace(const TProbeDisk& disk)
{
    TProbeUndoPlace place;
    const auto folder = TProbeUndoFile::Folder();
    if (!folder) {
        place.Problem = Tr("The probe keeps the drive's data in a file, but neither XDG_STATE_HOME nor HOME says "
                           "where. Set one of them, or choose a destructive probe.");
        return place;
    }
    if (!disk.Virtual) {
        const auto device = DeviceOfFolder(*folder);
        // Both sides are whole disks: the folder's device goes through DiskOf, as disk.Device did
        // in FindProbeDisk.
        if (device && platform::DiskOf(*device) == disk.Device) {
            place.Problem = SubstituteParams(Tr("The probe keeps the drive's data in a file under %1, which is on the "
                                                "disk being probed. Set XDG_STATE_HOME to a folder on another disk, "
                                                "or choose a destructive probe."),
                                             {*folder});
            return place;
        }
    }
    place.Path = *folder + "/" + TProbeUndoFile::FileName(ProbeCardIdentity(disk));
    return place;
}

std::string ProbeBytesText(int64_t bytes)
{
    return SubstituteParams(Tr("%1 bytes (%2)"),
                            {bytes, FormatWithUnitsUnsigned(static_cast<uint64_t>(bytes), {Tr("bytes"), Tr("KB"), Tr("MB"), Tr("GB"), Tr("TB")}, 1024, 0)});
}

std::vector<std::string> ProbeReportLines(const TProbeResult& result, double seconds, bool destructive)
{
    std::vector<std::string> lines;
    if (result.Cancelled) {
        lines.push_back(Tr("Probe cancelled by user: no verdict"));
    } else {
        lines.push_back(SubstituteParams(Tr("Real capacity: %1"), {ProbeBytesText(result.RealBytes)}));
        lines.push_back(SubstituteParams(Tr("Verdict: %1"), {VerdictText(result)}));
        lines.push_back(SubstituteParams(Tr("Write cache: %1"), {CacheText(result)}));
    }
    lines.push_back(SubstituteParams(destructive ? Tr("Data on the drive: not kept (destructive probe), %1 blocks overwritten")
                                                 : Tr("Data on the drive: kept, %1 blocks written and written back"),
                                     {result.BlocksWritten}));
    lines.push_back(SubstituteParams(Tr("Time taken: %1"), {SecondsText(seconds)}));
    return lines;
}

// Returns poRefused, poCancelled, poFake, poGenuine or poFailed. Errors raised as EKivError are
// shown to the user and reported with a "+++ " line rather than thrown on.
TProbeJobResult ProbeDisk(IEngineHost& host, const TProbeDisk& disk, bool destructive, const TReportSink& sink)
{
    TProbeJobResult result;
    result.Disk = disk;
    const TProbeUndoPlace place = ProbeUndoPlace(disk);
    // A destructive probe needs no undo file, so a place problem stops only a keeping probe;
    // place.Path then stays empty and the leftover step is skipped.
    if (!destructive && !place.Problem.empty()) {
        NoProblems(host, {place.Problem});
        result.Outcome = TProbeOutcome::poRefused;
        return result;
    }
    sink(SubstituteParams(Tr("Probing the capacity of drive %1 (disk %2)"), {DriveName(disk.Letter), disk.DiskPath}));
    sink(SubstituteParams(Tr("Claimed capacity: %1"), {ProbeBytesText(disk.ClaimedBytes)}));

    const std::unique_ptr<IProgressWindow> progress = host.CreateProgress();
    progress->SetCaption(Tr("Probing"));
    progress->SetMin64(0);
    progress->SetMax64(0);
    progress->Show();
    TRunContext run(host, progress.get());
    // True from the undo file's creation until RunCapacityProbe returns; an error in between may
    // leave the file, which the error text then names.
    bool undoLeft = false;
    try {
        const size_t blockBytes = ProbeBlockBytes(disk.Location);
        platform::TFile device;
        try {
            // EBUSY is a refusal with nothing written; any other open error becomes a failure
            // through the outer catch.
            device = OpenProbeDevice(disk.Location, blockBytes);
        } catch (const platform::EOSError& error) {
            // A file system in use is a refusal: nothing was opened.
            if (error.ErrorCode() != EBUSY)
                throw OpenError(disk, error);
            NoProblems(host, {OpenError(disk, error).what()});
            result.Outcome = TProbeOutcome::poRefused;
            return result;
        }
        TProbeMedium medium(device, blockBytes);

        // What a killed probe of this card overwrote goes back first, unless
        // the card has changed since.
        if (!place.Path.empty()) {
            std::optional<TProbeUndoFile> left;
            try {
                // An unreadable undo file is renamed aside, so it neither blocks this probe nor is
                // tried again; a failed rename is not checked.
                left = TProbeUndoFile::Open(place.Path);
            } catch (const EKivError& error) {
                const std::string aside = place.Path + ".unreadable";
                std::rename(place.Path.c_str(), aside.c_str());
                sink(SubstituteParams(Tr("An interrupted probe's undo file cannot be read (%1); it was moved to %2."),
                                      {error.Detail(), aside}));
            }
            if (left) {
                progress->SetCaption(Tr("Probing: writing back an interrupted probe's blocks"));
                // A change since the killed probe means the saved blocks could overwrite newer
                // data, so they are set aside instead of written.
                if (const auto change = InterruptedProbeChange(medium, *left)) {
                    const std::string aside = left->SetAside();
                    sink(SubstituteParams(Tr("An interrupted probe's saved blocks were not written back: %1. They are "
                                             "kept in %2."),
                                          {*change, aside}));
                } else {
                    const int64_t blocks = WriteBackSavedBlocks(medium, *left, true, &run);
                    sink(SubstituteParams(Tr("An interrupted probe's saved blocks were written back first: %1 blocks."),
                                          {blocks}));
                }
            }
        }

        // Drawn after the leftovers are written back, so this run's blocks never pass for earlier
        // ones.
        const uint64_t salt = NewProbeSalt();
        std::optional<TProbeUndoFile> undo;
        if (!destructive) {
            // The undo file records the salt, block size, card bytes (block count times block
            // size) and card identity.
            undo = TProbeUndoFile::Create(place.Path, {salt, static_cast<uint32_t>(blockBytes),
                                                       medium.BlockCount() * static_cast<int64_t>(blockBytes),
                                                       ProbeCardIdentity(disk)});
            undoLeft = true;
        }
        const auto start = std::chrono::steady_clock::now();
        TProbeSettings settings;
        settings.Destructive = destructive;
        // undo is nullptr only in a destructive run, as RunCapacityProbe requires.
        const TProbeResult probe = RunCapacityProbe(medium, undo ? &*undo : nullptr, salt, settings, run);
        // RunCapacityProbe has written back and removed the undo file by the time it returns, so
        // later errors do not mention it.
        undoLeft = false;
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        try {
            device.Close();
        } catch (const platform::EOSError&) {
            // Every block went to the medium with the write-back's flush.
        }
        for (const auto& line : ProbeReportLines(probe, seconds, destructive))
            sink(line);
        result.Probe = probe;
        // A cancel overrides the sizes; otherwise a real size below the claimed one is a fake.
        result.Outcome = probe.Cancelled                         ? TProbeOutcome::poCancelled
                         : probe.RealBytes < probe.ClaimedBytes ? TProbeOutcome::poFake
                                                                 : TProbeOutcome::poGenuine;
    } catch (const EKivError& error) {
        std::string text = error.what();
        // The undo file is named only while it may hold blocks and still exists.
        if (undoLeft && FileExists(place.Path))
            text += "\r\n\r\n" + SubstituteParams(Tr("The blocks the probe overwrote are kept in %1; the next probe of "
                                                     "drive %2 writes them back."),
                                                  {place.Path, DriveName(disk.Letter)});
        sink("+++ " + std::string(error.what()));
        host.ShowError(text, error.Detail());
        result.Outcome = TProbeOutcome::poFailed;
    }
    return result;
}

// Outcome starts as poRefused, so every early return before the confirmation reports a refusal. A
// declined confirmation gives poDeclined, and a drive choice that no longer stands gives poFailed.
TProbeJobResult RunProbeJob(IEngineHost& host, const TProbeChoice& choice, const TReportSink& sink,
                            const TJobRunning& running)
{
    const TScopedHost hostInForce(host);
    TProbeJobResult result;
    result.Outcome = TProbeOutcome::poRefused;
    if (const auto problem = ValidateProbe(choice.Drive)) {
        NoProblems(host, {*problem});
        return result;
    }
    const TProbeDiskLookup lookup = FindProbeDisk(choice.Drive.Choice.Letter);
    if (!lookup.Disk) {
        NoProblems(host, {lookup.Problem});
        return result;
    }
    result.Disk = *lookup.Disk;
    if (const auto refusal = ProbeDiskRefusal(*lookup.Disk)) {
        NoProblems(host, {*refusal});
        return result;
    }
    if (!Confirmed(host, ProbeConfirmationText(*lookup.Disk, choice.Destructive), mtWarning)) {
        result.Outcome = TProbeOutcome::poDeclined;
        return result;
    }
    if (!DriveChoiceStands(host, choice.Drive.Choice, TDriveUse::duWrite)) {
        result.Outcome = TProbeOutcome::poFailed;
        return result;
    }
    {
        // The running scope covers only the probe itself, not the dialogs before it.
        const TRunningScope busy(running);
        result = ProbeDisk(host, *lookup.Disk, choice.Destructive, sink);
    }
    // Refused and failed probes already showed their message, so only these outcomes get a closing
    // one.
    switch (result.Outcome) {
    case TProbeOutcome::poGenuine:
    case TProbeOutcome::poFake:
        host.ShowMessage(Tr("Probe complete."), mtInformation, Buttons({mbOK}));
        break;
    case TProbeOutcome::poCancelled:
        host.ShowMessage(Tr("Probe cancelled."), mtInformation, Buttons({mbOK}));
        break;
    default:
        break;
    }
    return result;
}

// Refusals and declines map to esInvalid; cancels and failures both map to esFailed.
TExitStatus ProbeExitStatus(TProbeOutcome outcome)
{
    switch (outcome) {
    case TProbeOutcome::poGenuine: return esSuccess;
    case TProbeOutcome::poFake: return esFake;
    case TProbeOutcome::poRefused:
    case TProbeOutcome::poDeclined: return esInvalid;
    case TProbeOutcome::poCancelled:
    case TProbeOutcome::poFailed: return esFailed;
    }
    return esFailed;
}

// The exit status of a whole probe job.
TExitStatus Run(IEngineHost& host, const TProbeChoice& choice, const TReportSink& sink, const TJobRunning& running)
{
    return ProbeExitStatus(RunProbeJob(host, choice, sink, running).Outcome);
}
