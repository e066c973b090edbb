// Overwriting the slack after every file of a drive: the bytes between a
// file's end and the end of its last cluster.
//
// A file is written only while this program holds a write lease on it, so
// no other program has it open, and one that opens it meanwhile waits
// until the file is as it was; and only once the journal in the drive's
// root says how to put it back, should the run be killed.
#include "erase/Shredder.h"

#include "engine/EngineRun.h"
#include "erase/KivFileIterator_U.h"
#include "erase/SlackJournal.h"
#include "platform/FileLease.h"
#include "platform/FileSystem.h"
#include "platform/OSError.h"
#include "platform/Translation.h"
#include "storage/Formatting.h"
#include "storage/KivError.h"
#include "storage/PathNames.h"

#include <cctype>
#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The cluster size taken when the file system does not tell.
constexpr int64_t kUnknownClusterBytes = 131072;

} // namespace

int64_t TShredder::CountFiles(const std::string& dir)
{
    TKivFileIterator files;
    files.SetDirectory(dir);
    files.SetRecurseSubDirs(true);
    files.SetIncludeDirNames(false);
    files.Reset();
    return files.Count();
}

bool TShredder::WipeFileSlack(const std::string& path)
{
    return WipeOneFile(path) == TSlackResult::srWiped;
}

TShredder::TSlackResult TShredder::WipeOneFile(const std::string& path)
{
    struct stat entry {};
    if (path.empty() || ::lstat(path.c_str(), &entry) != 0) {
        NoteFailure(CauseOfError(errno), path, errno);
        return TSlackResult::srNotWiped;
    }
    // Only ordinary files of the drive's own file system have slack to wipe;
    // a link is never written through, and the journal is the run's own.
    if (!S_ISREG(entry.st_mode) || (FSlackVolume && entry.st_dev != *FSlackVolume) ||
        (FJournal && entry.st_ino == FJournal->Inode()))
        return TSlackResult::srWiped;
    int64_t cluster = GetClusterSize(path);
    if (cluster == 1)
        cluster = kUnknownClusterBytes;
    const auto slackOf = [cluster](int64_t size) { return size % cluster != 0 ? cluster - size % cluster : 0; };
    // Nothing to write: the file is not even opened.
    if (slackOf(entry.st_size) == 0)
        return TSlackResult::srWiped;

    // What the journal says before anything changes; a file it cannot
    // record is not touched, and the walk ends (the next would fail alike).
    std::optional<TSlackRecord> recorded;
    const auto record = [&](const struct stat& now) {
        TSlackRecord next;
        next.RelativePath = path.compare(0, FSlackRoot.size(), FSlackRoot) == 0 ? path.substr(FSlackRoot.size()) : path;
        next.Inode = now.st_ino;
        next.OriginalBytes = now.st_size;
        next.GrownBytes = now.st_size + slackOf(now.st_size);
        next.Mode = entry.st_mode;
        next.Modified = now.st_mtim;
        if (const auto born = platform::BirthTimeOf(path))
            next.Born = *born;
        if (recorded && recorded->OriginalBytes == next.OriginalBytes &&
            recorded->Modified.tv_sec == next.Modified.tv_sec && recorded->Modified.tv_nsec == next.Modified.tv_nsec)
            return true;
        if (FJournal && !FJournal->Record(next)) {
            NoteFailure(CauseOfError(errno), FSlackRoot + TSlackJournal::kFileName, errno);
            return false;
        }
        recorded = next;
        return true;
    };

    const mode_t mode = entry.st_mode;
    bool modeChanged = false;
    const auto restoreMode = [&] {
        if (modeChanged)
            platform::SetFileMode(path, mode);
    };
    platform::TFile file;
    const auto open = [&] {
        file = platform::OpenOrdinaryFile(path, platform::TAccess::acReadWrite, platform::shNone,
                                          platform::TDisposition::dpOpenExisting, platform::ffWriteThrough);
    };
    try {
        try {
            open();
        } catch (const platform::EOSError& error) {
            // Root writes a read-only file as it is; an ordinary user needs the
            // write bit of a file of their own, once the journal has its mode.
            if (error.ErrorCode() != EACCES || ::geteuid() == 0 || entry.st_uid != ::geteuid() ||
                (mode & S_IWUSR))
                throw;
            if (!record(entry))
                return TSlackResult::srStop;
            if (!platform::SetFileMode(path, mode | S_IWUSR))
                throw platform::EOSError(errno, Tr("Cannot change the permissions of"), path);
            modeChanged = true;
            open();
        }
    } catch (const platform::EOSError& error) {
        restoreMode();
        NoteFailure(CauseOfError(error.ErrorCode()), path, error.ErrorCode());
        return TSlackResult::srNotWiped;
    }

    // The lease keeps every other program out, ours only while no other has
    // it open: one that has it open may be writing it.
    platform::PrepareForLeaseBreaks();
    platform::TWriteLease lease;
    if (const int error = lease.Take(file.Fd()); error != 0) {
        restoreMode();
        NoteFailure(error == EAGAIN ? scBusy : CauseOfError(error),
                    error == EAGAIN ? path + ": " + Tr("open in another program") : SystemErrorDetail(path, error));
        return TSlackResult::srNotWiped;
    }
    struct stat st {};
    if (::fstat(file.Fd(), &st) != 0 || st.st_ino != entry.st_ino) {
        // Replaced since the walk listed it.
        restoreMode();
        NoteFailure(scOther, path + ": " + Tr("replaced while it was being wiped"));
        return TSlackResult::srNotWiped;
    }
    const int64_t size = st.st_size;
    const int64_t slack = slackOf(size);
    if (slack > 0 && !record(st)) {
        restoreMode();
        return TSlackResult::srStop;
    }

    bool failed = false;
    bool broken = false;
    TShredBlock block(static_cast<size_t>(cluster));
    for (int32_t pass = 1; pass <= TotalPasses() && slack > 0; ++pass) {
        if (!GenerateOverwriteData(pass, block)) {
            NoteFailure(scOther, path + ": " + SubstituteParams(Tr("no overwrite data for pass %1"), {pass}));
            failed = true;
            break;
        }
        // Another program asked for the file: it gets it as it was, at once.
        if (!lease.Held()) {
            broken = true;
            break;
        }
        const platform::TIoResult written = file.WriteAt(block.data(), static_cast<size_t>(slack), size);
        if (written.Bytes != static_cast<size_t>(slack)) {
            const int error = written.Error ? written.Error : ENOSPC;
            NoteFailure(CauseOfError(error), path, error);
            failed = true;
            break;
        }
    }
    // Back to what it was whatever happened, and on the medium before the
    // journal names the next file: its length (a file left longer would
    // have lost its contents' end), its exact modification time (the access
    // time is not touched: the file was never read) and its permissions.
    const timespec times[2] = {{0, UTIME_OMIT}, st.st_mtim};
    if ((slack > 0 && ::ftruncate(file.Fd(), size) != 0) || ::futimens(file.Fd(), times) != 0 ||
        (modeChanged && ::fchmod(file.Fd(), mode & 07777) != 0) || ::fsync(file.Fd()) != 0) {
        NoteFailure(CauseOfError(errno), path, errno);
        return TSlackResult::srStop; // the journal stays, for the repair
    }
    lease.Release();
    try {
        file.Close();
    } catch (const platform::EOSError&) {
        // Closing a file that is on the medium already loses nothing.
    }
    if (broken) {
        NoteFailure(scBusy, path + ": " + Tr("opened by another program while its slack was being written"));
        return TSlackResult::srNotWiped;
    }
    return failed ? TSlackResult::srNotWiped : TSlackResult::srWiped;
}

TShredOutcome TShredder::WipeSlackOfFiles(const std::string& root, IProgressWindow& dialog,
                                          std::vector<std::string>& notWiped)
{
    const std::optional<dev_t> saved = FSlackVolume;
    if (!FSlackVolume) {
        struct stat rootStat {};
        if (::stat(root.c_str(), &rootStat) == 0)
            FSlackVolume = rootStat.st_dev;
    }
    struct TRestore {
        TShredder& Shredder;
        std::optional<dev_t> Volume;
        ~TRestore() { Shredder.FSlackVolume = Volume; }
    } restore{*this, saved};
    const std::string journalPath = root + TSlackJournal::kFileName;
    bool userCancelled = false;
    TKivFileIterator files;
    files.SetDirectory(root);
    files.SetRecurseSubDirs(true);
    files.SetIncludeDirNames(false);
    files.SetOmitStartDirPrefix(false);
    files.Reset();
    int64_t visited = 0;
    for (std::string path = files.Next(); !path.empty(); path = files.Next()) {
        if (FJournal && path == journalPath)
            continue; // not counted: the run's own
        const std::string shortPath = ShortPathOf(path);
        const TSlackResult result = WipeOneFile(shortPath);
        if (result == TSlackResult::srStop)
            return soFailed;
        if (result == TSlackResult::srNotWiped)
            notWiped.push_back(shortPath);
        if (Checkpoint(dialog, ++visited))
            return soCancelled;
        if (OnCheckForUserCancel) {
            OnCheckForUserCancel(*this, userCancelled);
            if (userCancelled)
                return soCancelled;
        }
    }
    return soSuccess;
}

TShredOutcome TShredder::DestroyFileSlack(char letter, bool silent)
{
    const char drive = static_cast<char>(std::toupper(static_cast<unsigned char>(letter)));
    // Without a root no path may be built: an empty one would name the
    // system's own root, and the walk would cover the system disk.
    TShredRoot root;
    std::vector<std::string> notWiped;
    TShredOutcome outcome = soFailed;
    if (PrepareDriveRoot(drive, silent, root)) {
        const int64_t count = CountFiles(root.Path);
        std::optional<TSlackJournal> journal = TSlackJournal::Create(root.Path, root.Device);
        if (!journal) {
            NoteFailure(CauseOfError(errno), root.Path + TSlackJournal::kFileName, errno);
        } else {
            struct TWalkState {
                TShredder& Shredder;
                ~TWalkState()
                {
                    Shredder.FJournal = nullptr;
                    Shredder.FSlackRoot.clear();
                    Shredder.FSlackVolume.reset();
                }
            } walkState{*this};
            FJournal = &*journal;
            FSlackRoot = root.Path;
            FSlackVolume = root.Device;
            {
                const auto dialog = Host().CreateProgress();
                dialog->SetShowTimeEstimate(true);
                dialog->SetCaption(SubstituteParams(Tr("Shredding file slack on drive %1:"), {drive}));
                dialog->SetUnit(TProgressUnit::puFiles);
                dialog->SetMax64(count);
                dialog->SetMin64(0);
                dialog->SetPosition64(0);
                if (!silent)
                    dialog->Show();
                outcome = WipeSlackOfFiles(root.Path, *dialog, notWiped);
            }
            // After a stop the journal stays: the file it names may not be
            // as it was.
            if (outcome != soFailed && !journal->Remove()) {
                NoteFailure(CauseOfError(errno), root.Path + TSlackJournal::kFileName, errno);
                outcome = soFailed;
            }
        }
    }
    FFailure.FilesNotWiped += static_cast<int64_t>(notWiped.size());
    if (!silent && !notWiped.empty())
        Host().ShowFileList(Tr(kNotWipedTitle), notWiped);
    if (outcome == soSuccess && (!notWiped.empty() || FFailure.FilesNotPutBack > 0))
        outcome = soFailed;
    return outcome;
}
