// The folder a file-level operation works in, and what an interrupted
// operation left there: the file a slack wipe had in hand, a lowered
// reserve, fill folders.
#include "erase/Shredder.h"

#include "erase/ReservedClusters.h"
#include "erase/SlackJournal.h"
#include "platform/FileLease.h"
#include "platform/FileSystem.h"
#include "platform/Mounts.h"
#include "platform/OSError.h"
#include "platform/PrivateMount.h"
#include "platform/Translation.h"
#include "storage/AdminRights.h"

#include <cctype>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

bool TShredder::OpenDriveRoot(char drive, TShredRoot& root)
{
    platform::TDriveTable table;
    try {
        table = platform::LoadDriveTable();
    } catch (const platform::EDriveConfigError& error) {
        NoteFailure(scOther, error.what());
        return false;
    }
    const platform::TDriveInfo* info = table.Find(drive);
    if (!info) {
        NoteFailure(scOther, std::string("No drive ") + drive + ":");
        return false;
    }
    const platform::TDriveRoot found = platform::FindDriveRoot(*info, platform::ReadMountInfo());
    switch (found.Problem) {
    case platform::TRootProblem::rpNone:
        root.Path = found.Path;
        root.Device = found.Device;
        return true;
    case platform::TRootProblem::rpReadOnly:
        NoteFailure(scReadOnly, info->Target + ": mounted read-only");
        return false;
    case platform::TRootProblem::rpCovered:
        NoteFailure(scCovered, found.CoveredAt + ": another file system is mounted over this mount of " +
                                   info->Target);
        return false;
    case platform::TRootProblem::rpUnknownDrive:
        NoteFailure(scOther, std::string("No drive ") + drive + ":");
        return false;
    case platform::TRootProblem::rpNotMounted:
        break;
    }
    // Not mounted: a formatted card (one the desktop did not mount) is
    // mounted for this operation, where root may.
    const platform::TFileSystemProbe probe = platform::ProbeFileSystem(info->Target);
    // A virtual drive nothing was written to has no backing file yet.
    if (!probe.Readable && !(info->Virtual && probe.Error == ENOENT)) {
        if (HasAdministratorRights())
            NoteFailure(CauseOfError(probe.Error), info->Target, probe.Error);
        else
            NoteFailure(scNotMounted, info->Target + ": not mounted");
        return false;
    }
    if (probe.Type.empty()) {
        NoteFailure(scNoFileSystem, info->Target + ": no file system");
        return false;
    }
    if (!HasAdministratorRights()) {
        NoteFailure(scNotMounted, info->Target + ": not mounted (" + probe.Type + ")");
        return false;
    }
    try {
        root.Mount = platform::TPrivateMount::Mount(*info, probe.Type);
    } catch (const platform::EOSError& error) {
        NoteFailure(CauseOfError(error.ErrorCode()), error.what());
        return false;
    }
    root.Path = root.Mount->Root();
    root.Device = root.Mount->Device();
    return true;
}

namespace {

enum class TPutBack { pbDone, pbChanged, pbFailed };

bool SameTime(const timespec& a, const timespec& b)
{
    return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

} // namespace

bool TShredder::PutBackInterruptedRuns(const TShredRoot& root, std::vector<std::string>& notPutBack)
{
    // Only root may set a reserve back; for anyone else it stays as it is
    // (lower, never higher) with its record, for root's next run.
    TReservedClustersRelease::RestoreLeftover(root.Path);

    const TSlackJournal::TFound found = TSlackJournal::Read(root.Path);
    if (!found.Present)
        return true;
    const std::string journalPath = root.Path + TSlackJournal::kFileName;
    if (found.Error != 0) {
        NoteFailure(CauseOfError(found.Error), journalPath, found.Error);
        return false;
    }
    TPutBack result = TPutBack::pbDone;
    // A journal without a whole record was cut short before its first file
    // was touched.
    if (found.Newest) {
        const TSlackRecord& record = *found.Newest;
        const std::string path = root.Path + record.RelativePath;
        const auto fail = [&](int errorCode) {
            NoteFailure(CauseOfError(errorCode), path, errorCode);
            return TPutBack::pbFailed;
        };
        result = [&] {
            struct stat st {};
            if (::lstat(path.c_str(), &st) != 0)
                return errno == ENOENT || errno == ENOTDIR ? TPutBack::pbChanged : fail(errno);
            // Only the very file, as the run left it, is put back: anything
            // else may be the user's since, and is never cut.
            if (!S_ISREG(st.st_mode) || st.st_ino != record.Inode || (root.Device && st.st_dev != *root.Device))
                return TPutBack::pbChanged;
            // An inode number is given again to the next new file: a file
            // made since in its place is told apart by its birth.
            if (record.Born.tv_sec != 0 || record.Born.tv_nsec != 0) {
                const auto born = platform::BirthTimeOf(path);
                if (born && !SameTime(*born, record.Born))
                    return TPutBack::pbChanged;
            }
            const bool grown = st.st_size == record.GrownBytes && record.GrownBytes > record.OriginalBytes;
            if (!grown && st.st_size != record.OriginalBytes)
                return TPutBack::pbChanged;
            if (!grown) {
                // Cut back before the kill; its time or permissions may be
                // what the wipe made them.
                if (!SameTime(st.st_mtim, record.Modified)) {
                    const timespec times[2] = {{0, UTIME_OMIT}, record.Modified};
                    if (::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW) != 0)
                        return fail(errno);
                }
                if ((st.st_mode & 07777) != (record.Mode & 07777) && !platform::SetFileMode(path, record.Mode))
                    return fail(errno);
                return platform::FlushFileSystem(root.Path) ? TPutBack::pbDone : fail(errno);
            }
            // An ordinary user's read-only file needs its write bit to be opened.
            if (::geteuid() != 0 && !(st.st_mode & S_IWUSR) && !platform::SetFileMode(path, st.st_mode | S_IWUSR))
                return fail(errno);
            try {
                platform::TFile file = platform::OpenOrdinaryFile(path, platform::TAccess::acReadWrite,
                                                                  platform::shNone,
                                                                  platform::TDisposition::dpOpenExisting);
                struct stat opened {};
                if (::fstat(file.Fd(), &opened) != 0 || opened.st_ino != record.Inode)
                    return TPutBack::pbChanged;
                // Another program that has it open may be writing it: it
                // is not cut under that program's feet, and stays for later.
                platform::PrepareForLeaseBreaks();
                platform::TWriteLease lease;
                if (const int error = lease.Take(file.Fd()); error != 0)
                    return fail(error == EAGAIN ? EBUSY : error);
                const timespec times[2] = {{0, UTIME_OMIT}, record.Modified};
                if (::ftruncate(file.Fd(), record.OriginalBytes) != 0 || ::futimens(file.Fd(), times) != 0 ||
                    ::fchmod(file.Fd(), record.Mode & 07777) != 0 || ::fsync(file.Fd()) != 0)
                    return fail(errno);
                lease.Release();
                file.Close();
            } catch (const platform::EOSError& error) {
                return fail(error.ErrorCode());
            }
            return TPutBack::pbDone;
        }();
        if (result == TPutBack::pbFailed)
            return false;
        if (result == TPutBack::pbChanged)
            notPutBack.push_back(path);
    }
    if (!TSlackJournal::Discard(root.Path)) {
        NoteFailure(CauseOfError(errno), journalPath, errno);
        return false;
    }
    return true;
}

bool TShredder::PrepareDriveRoot(char drive, bool silent, TShredRoot& root)
{
    ResetFailure();
    if (!OpenDriveRoot(drive, root))
        return false;
    std::vector<std::string> notPutBack;
    const bool putBack = PutBackInterruptedRuns(root, notPutBack);
    if (putBack)
        DestroyLeftoverFillDirectories(root.Path);
    FFailure.FilesNotPutBack += static_cast<int64_t>(notPutBack.size());
    if (!silent && !notPutBack.empty())
        Host().ShowFileList(Tr(kNotPutBackTitle), notPutBack);
    return putBack;
}

TShredOutcome TShredder::RepairDrive(char letter, bool silent)
{
    const char drive = static_cast<char>(std::toupper(static_cast<unsigned char>(letter)));
    TShredRoot root;
    const bool prepared = PrepareDriveRoot(drive, silent, root);
    return prepared && FFailure.FilesNotPutBack == 0 ? soSuccess : soFailed;
}
