// Overwriting a drive's free space: fill files in a directory of their own,
// each overwritten with every pass as soon as it exists, then destroyed.
#include "erase/ShredCancel.h"
#include "erase/Shredder.h"
#include "erase/PassReadBack.h"

#include "engine/FileEndpoints.h"
#include "engine/HostMessages.h"
#include "erase/Random.h"
#include "erase/ReservedClusters.h"
#include "platform/DirStream.h"
#include "platform/FileSystem.h"
#include "platform/OSError.h"
#include "platform/Translation.h"
#include "storage/KivError.h"
#include "storage/Formatting.h"

#include <algorithm>
#include <cctype>
#include <optional>
#include <cerrno>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace {

constexpr const char* kFillDirectoryPrefix = "~ZARidaz";
constexpr const char* kFillDirectorySuffix = ".tmp";
constexpr const char* kFillFilePrefix = "~VOVazo.";
constexpr int64_t kSmallestSmartFileBytes = 5242880;

bool IsDecimal(const std::string& text, size_t maxDigits)
{
    return !text.empty() && text.size() <= maxDigits && (text == "0" || text[0] != '0') &&
           std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

bool AllOf(const std::string& text, int (*test)(int))
{
    return std::all_of(text.begin(), text.end(), [test](char c) { return test(static_cast<unsigned char>(c)) != 0; });
}

bool IsFillDirectoryName(const std::string& name)
{
    const std::string prefix = kFillDirectoryPrefix, suffix = kFillDirectorySuffix;
    return name.size() > prefix.size() + suffix.size() && name.compare(0, prefix.size(), prefix) == 0 &&
           name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0 &&
           IsDecimal(name.substr(prefix.size(), name.size() - prefix.size() - suffix.size()), 4);
}

// A fill file's name, or a name destroying one gives it on the way: seven
// random capitals and a dot followed by capitals, one letter and a dot, or a
// run of "a" (with ".aaa" when not cut short).
bool IsFillFileName(const std::string& name)
{
    const std::string prefix = kFillFilePrefix;
    if (name.compare(0, prefix.size(), prefix) == 0)
        return IsDecimal(name.substr(prefix.size()), 19) && name.substr(prefix.size()) != "0";
    const size_t dot = name.find('.');
    if (dot == 7 && name.size() > 8)
        return AllOf(name.substr(0, 7), isupper) && AllOf(name.substr(8), isupper);
    if (name.size() == 2 && std::islower(static_cast<unsigned char>(name[0])) && name[1] == '.')
        return true;
    const std::string run = name.size() > 4 && name.compare(name.size() - 4, 4, ".aaa") == 0
                                ? name.substr(0, name.size() - 4)
                                : name;
    return run.size() > 2 && run.find_first_not_of('a') == std::string::npos;
}

// Does the directory hold nothing but ordinary files with fill-file names?
bool HoldsOnlyFillFiles(const std::string& directory, std::vector<std::string>& files)
{
    auto listing = platform::TDirStream::Open(directory, false);
    if (!listing.IsOpen())
        return false;
    platform::TDirEntry entry;
    while (listing.Next(entry)) {
        const auto mode = platform::FileModeOf(directory + "/" + entry.Name);
        if (!mode || !S_ISREG(*mode) || !IsFillFileName(entry.Name))
            return false;
        files.push_back(directory + "/" + entry.Name);
    }
    return true;
}

// Free space no fill file of this process can reach: what the file system
// keeps for root from anyone else, and what ext4 keeps back for itself and
// was not released.
int64_t OutOfReachBytes(const std::string& root, int64_t clustersKept)
{
    struct statvfs fs {};
    if (::statvfs(root.c_str(), &fs) != 0)
        return 0;
    const auto unit = static_cast<int64_t>(fs.f_frsize ? fs.f_frsize : fs.f_bsize);
    if (::geteuid() != 0)
        return static_cast<int64_t>(fs.f_bfree - fs.f_bavail) * unit;
    return clustersKept * unit;
}

} // namespace

std::string TShredder::FillFileName(const std::string& directory, int64_t number)
{
    return directory + "/" + kFillFilePrefix + std::to_string(number);
}

void TShredder::DestroyLeftoverFillDirectories(const std::string& root)
{
    // A run that was killed (power cut, SIGKILL) left its directory and a
    // full drive behind. Only a directory of the fill name holding nothing
    // but fill files counts: anything else may be the user's.
    std::vector<std::string> leftovers;
    auto listing = platform::TDirStream::Open(root);
    platform::TDirEntry entry;
    while (listing.Next(entry))
        if (entry.IsDirectory && IsFillDirectoryName(entry.Name))
            leftovers.push_back(root + entry.Name);
    for (const auto& directory : leftovers) {
        std::vector<std::string> files;
        if (!HoldsOnlyFillFiles(directory, files))
            continue;
        for (const auto& file : files)
            DestroyFileOrDir(file);
        DestroyFileOrDir(directory);
    }
}

TShredOutcome TShredder::CreateFillFile(const std::string& path, const TShredFreeSpaceBlockObj& block, int64_t size,
                                        IProgressWindow* dialog, int64_t* written)
{
    if (written)
        *written = 0;
    platform::TFile file;
    const auto blockBytes = static_cast<int64_t>(block.Data.size());
    try {
        file = OpenWriteThrough(
            [&path](unsigned flags) {
                return platform::OpenOrdinaryFile(path, platform::TAccess::acReadWrite, platform::shNone,
                                                  platform::TDisposition::dpCreateAlways, flags);
            },
            static_cast<size_t>(std::max<int64_t>(blockBytes, 1)));
    } catch (const platform::EOSError& error) {
        NoteFailure(CauseOfError(error.ErrorCode()), path, error.ErrorCode());
        return soFailed;
    }
    bool userCancelled = false;
    int64_t done = 0;
    // The space is reserved rather than written where the file system can:
    // every pass of the method is written over it next, so a zero fill
    // would only double the writes. Where it cannot, or the drive is nearly
    // full, the zero block is written, which fills the drive to its last byte.
    std::optional<TFileTarget> zeros;
    bool failed = false;
    for (size_t last = 1; done < size && last > 0 && blockBytes > 0;) {
        const auto chunk = static_cast<size_t>(std::min(blockBytes, size - done));
        if (!zeros && platform::ReserveBlocks(file, done, static_cast<int64_t>(chunk))) {
            last = chunk;
        } else {
            if (!zeros) {
                TFileTargetPolicy policy;
                policy.Policy = TWritePolicy::wpWriteThrough;
                policy.StartBytes = done;
                zeros.emplace(file, chunk, policy);
            }
            // A full drive ends the file; any other error ends the wipe.
            const TStep put = zeros->Write(reinterpret_cast<const char*>(block.Data.data()), chunk);
            last = put.Bytes;
            if (put.Stop != TStepStop::ssNone && put.Error != ENOSPC && put.Error != EDQUOT) {
                NoteFailure(file.DeviceGone(put.Error) ? scDriveRemoved : CauseOfError(put.Error), path, put.Error);
                failed = true;
                last = 0;
            }
        }
        done += static_cast<int64_t>(last);
        if (written)
            *written = done;
        Host().ProcessEvents();
        if (dialog && dialog->CancelRequested())
            throw EShredCancelled();
        PollUserCancel(userCancelled);
    }
    try {
        file.Close();
    } catch (const platform::EOSError&) {
    }
    return failed ? soFailed : soSuccess;
}

void TShredder::RunFillFiles(const std::string& root, const std::string& directory, IProgressWindow& dialog,
                             bool& failed)
{
    TShredFreeSpaceBlockObj block;
    block.Data.assign(static_cast<size_t>(std::max(IntFreeSpcFileCreationBlkSize, 0)), 0);
    int64_t free = platform::FreeBytesForCaller(root);
    dialog.SetMax64(free);
    dialog.SetMin64(0);
    dialog.SetPosition64(0);

    int64_t fileSize = IntFreeSpcFileSize;
    if (IntFreeSpcSmartFileSize)
        fileSize = std::min<int64_t>(IntFreeSpcFileSize, std::max(free / 10, kSmallestSmartFileBytes));

    bool userCancelled = false;
    // Creates and overwrites one fill file; false when the loop must end:
    // a failure, or a file that got fewer bytes than it asked for (or none),
    // which means the drive is full and this was the last file.
    const auto fill = [&](int64_t number, int64_t bytes) {
        const std::string name = FillFileName(directory, number);
        int64_t written = 0;
        if (CreateFillFile(name, block, bytes, &dialog, &written) == soFailed) {
            failed = true;
            return false;
        }
        PollUserCancel(userCancelled);
        const TShredOutcome outcome = OverwriteItem(name, false, true, &dialog, true);
        if (outcome == soCancelled)
            throw EShredCancelled();
        if (outcome == soFailed) {
            failed = true;
            return false;
        }
        PollUserCancel(userCancelled);
        return written >= bytes && written > 0;
    };

    int64_t number = 0;
    bool full = false;
    while (free > fileSize) {
        if (!fill(++number, fileSize)) {
            full = true;
            break;
        }
        free = platform::FreeBytesForCaller(root);
        dialog.SetRemaining64(free);
        Host().ProcessEvents();
        if (dialog.CancelRequested())
            throw EShredCancelled();
        PollUserCancel(userCancelled);
    }
    // The last file takes the rest.
    if (!full && !failed)
        fill(number + 1, free);
    // The last pass over every fill file reaches the medium, not only its
    // cache, before the files are destroyed and success is reported.
    if (!failed && !platform::FlushFileSystem(root)) {
        NoteFailure(CauseOfError(errno), root, errno);
        failed = true;
    }
}

TShredOutcome TShredder::DestroyFreeSpace(char letter, bool silent)
{
    ResetRelease();
    if (!FreeUseInt) {
        ResetFailure();
        // Without a shell: the words of the command line, the drive letter
        // put in for the placeholder.
        std::vector<std::string> words = platform::SplitCommandLine(ExtFreeSpaceExe);
        for (auto& word : words)
            for (size_t at = word.find("%s"); at != std::string::npos; at = word.find("%s", at + 1))
                word.replace(at, 2, 1, letter);
        if (!platform::StartProgram(words)) {
            NoteFailure(scOther, ExtFreeSpaceExe + ": " + Tr("cannot be started"));
            ShowMessageDialog(Tr("Error running external (3rd party) free space shredder"), mtError, Buttons({mbOK}));
            return soFailed;
        }
        return soSuccess;
    }

    const char drive = static_cast<char>(std::toupper(static_cast<unsigned char>(letter)));
    // Without a root no path may be built: an empty one would name the
    // system's own root.
    TShredRoot shredRoot;
    if (!PrepareDriveRoot(drive, silent, shredRoot))
        return soFailed;
    const std::string& root = shredRoot.Path;

    // Root releases what ext4 keeps back for itself, on the drive's own file
    // system (a mount= folder may lie on any). What stays out of reach
    // (kept for root from an ordinary user, or a reserve that stayed) is
    // measured now and reported at the end.
    TReservedClustersRelease reserve;
    int64_t clustersKept = 0;
    if (::geteuid() == 0 && shredRoot.Device) {
        reserve.Lower(root);
        clustersKept = reserve.ClustersKept();
    } else if (::geteuid() == 0) {
        clustersKept = platform::ReservedClustersOf(root).value_or(0);
    }
    const int64_t outOfReach = OutOfReachBytes(root, clustersKept);

    const auto dialog = Host().CreateProgress();
    dialog->SetShowTimeEstimate(true);
    const std::string directory =
        root + kFillDirectoryPrefix + std::to_string(Random(10000)) + kFillDirectorySuffix;
    // Only a directory made here is filled and destroyed, never one that
    // was there; and only on the drive: a file system mounted over its
    // folder since the root was found is not filled instead.
    bool made = ::mkdir(directory.c_str(), 0700) == 0;
    if (!made) {
        NoteFailure(CauseOfError(errno), directory, errno);
    } else if (shredRoot.Device && !platform::IsOnDevice(directory, *shredRoot.Device)) {
        NoteFailure(scCovered, root + ": " + Tr("another file system was mounted over the drive's folder"));
        ::rmdir(directory.c_str());
        made = false;
    }
    dialog->SetCaption(SubstituteParams(Tr("Shredding free space on drive %1:"), {drive}));
    std::optional<TBusyCursor> busyCursor;
    if (!silent) {
        busyCursor.emplace();
        dialog->Show();
    }
    bool failed = !made;
    bool cancelled = false;
    if (made) {
        try {
            RunFillFiles(root, directory, *dialog, failed);
        } catch (const EShredCancelled&) {
            cancelled = true;
        } catch (const std::exception& error) {
            NoteFailure(scOther, directory + ": " + error.what());
            failed = true;
        }
        // The reserve is set back while the fill files still hold the space,
        // so no other program's write can slip into it meanwhile.
        if (!reserve.Restore()) {
            NoteFailure(CauseOfError(errno), root + TReservedClustersRelease::kRecordName, errno);
            failed = true;
        }
        // The files first, then their directory, so an interrupted clean-up
        // still leaves a directory the next run recognises.
        std::vector<std::string> files;
        HoldsOnlyFillFiles(directory, files);
        for (const auto& file : files)
            DestroyFileOrDir(file);
        DestroyFileOrDir(directory);
        // The blocks the fill files held are free once their deletion is
        // committed; a trim before that passes them over.
        if (!failed && !cancelled && IntTrimFreeSpace) {
            if (platform::FlushFileSystem(root))
                FRelease = TrimFreeBlocks(root, FReleaseDetail);
            else {
                FRelease = rlTrimFailed;
                FReleaseDetail = SystemErrorDetail(root, errno);
            }
        }
    }
    if (failed)
        return soFailed;
    if (cancelled)
        return soCancelled;
    if (outOfReach > 0 || FFailure.FilesNotPutBack > 0) {
        FFailure.BytesOutOfReach = outOfReach;
        FFailure.ReservedForRoot = ::geteuid() != 0;
        return soFailed;
    }
    return soSuccess;
}
