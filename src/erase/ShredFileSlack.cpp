// Overwriting the slack after every file of a drive: the bytes between a
// file's end and the end of its last cluster.
#include "erase/Shredder.h"

#include "engine/EngineRun.h"
#include "erase/KivFileIterator_U.h"
#include "platform/FileSystem.h"
#include "platform/OSError.h"
#include "storage/Formatting.h"
#include "storage/PathNames.h"

#include <cctype>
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
    return WipeFileSlackOn(path, std::nullopt);
}

bool TShredder::WipeFileSlackOn(const std::string& path, std::optional<dev_t> volume)
{
    struct stat entry {};
    if (path.empty() || ::lstat(path.c_str(), &entry) != 0)
        return false;
    // Only ordinary files of the drive's own file system have slack to wipe;
    // a link is never written through.
    if (!S_ISREG(entry.st_mode) || (volume && entry.st_dev != *volume))
        return true;
    // Clearing the read-only attribute: the owner may write.
    const mode_t mode = entry.st_mode;
    if (!(mode & S_IWUSR) && !platform::SetFileMode(path, mode | S_IWUSR))
        return true;
    const auto restoreMode = [&] {
        if (!(mode & S_IWUSR))
            platform::SetFileMode(path, mode);
    };

    bool failed = false;
    try {
        platform::TFile file = platform::OpenOrdinaryFile(path, platform::TAccess::acReadWrite, platform::shNone,
                                                          platform::TDisposition::dpOpenExisting,
                                                          platform::ffWriteThrough);
        struct stat st {};
        if (::fstat(file.Fd(), &st) != 0 || st.st_dev != entry.st_dev || st.st_ino != entry.st_ino) {
            restoreMode();
            return true;
        }
        const int64_t size = st.st_size;
        int64_t cluster = GetClusterSize(path);
        if (cluster == 1)
            cluster = kUnknownClusterBytes;
        TShredBlock block(static_cast<size_t>(cluster));
        const int64_t slack = size % cluster != 0 ? cluster - size % cluster : 0;
        for (int32_t pass = 1; pass <= TotalPasses(); ++pass) {
            if (!GenerateOverwriteData(pass, block)) {
                failed = true;
                break;
            }
            if (file.WriteAt(block.data(), static_cast<size_t>(slack), size).Bytes != static_cast<size_t>(slack)) {
                failed = true;
                break;
            }
        }
        // A file left longer than it was would have lost its contents' end.
        if (::ftruncate(file.Fd(), size) != 0)
            failed = true;
        // The modification time exactly as it was; the access time is not
        // touched, since the file was never read.
        const timespec times[2] = {{0, UTIME_OMIT}, st.st_mtim};
        ::futimens(file.Fd(), times);
        file.Close();
    } catch (const platform::EOSError&) {
        // Not opened (held by another process, or no access): passed over.
    }
    restoreMode();
    return !failed;
}

TShredOutcome TShredder::WipeSlackOfFiles(const std::string& root, IProgressWindow& dialog,
                                          std::vector<std::string>& notWiped)
{
    std::optional<dev_t> volume;
    struct stat rootStat {};
    if (::stat(root.c_str(), &rootStat) == 0)
        volume = rootStat.st_dev;
    bool userCancelled = false;
    TKivFileIterator files;
    files.SetDirectory(root);
    files.SetRecurseSubDirs(true);
    files.SetIncludeDirNames(false);
    files.SetOmitStartDirPrefix(false);
    files.Reset();
    int64_t visited = 0;
    for (std::string path = files.Next(); !path.empty(); path = files.Next()) {
        const std::string shortPath = ShortPathOf(path);
        if (!WipeFileSlackOn(shortPath, volume))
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
    const std::string root = platform::DriveRootOf(drive);
    if (root.empty())
        return soFailed;
    std::vector<std::string> notWiped;
    TShredOutcome outcome;
    {
        const auto dialog = Host().CreateProgress();
        dialog->SetShowTimeEstimate(true);
        dialog->SetCaption(SubstituteParams("Shredding file slack on drive %1:", {drive}));
        dialog->SetUnit(TProgressUnit::puFiles);
        dialog->SetMax64(CountFiles(root));
        dialog->SetMin64(0);
        dialog->SetPosition64(0);
        if (!silent)
            dialog->Show();
        outcome = WipeSlackOfFiles(root, *dialog, notWiped);
    }
    if (!silent && !notWiped.empty())
        Host().ShowFileList("The following files could not have their slack space shredded:", notWiped);
    return outcome;
}
