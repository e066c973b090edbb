// Destroying files and directory trees: a random name, a long and a short
// name, no length, the 1980 stamp, then deletion.
#include "erase/Shredder.h"

#include "engine/HostMessages.h"
#include "erase/KivFileIterator_U.h"
#include "erase/Random.h"
#include "platform/FileSystem.h"
#include "platform/OSError.h"
#include "storage/FileTimes.h"

#include <sys/stat.h>
#include <unistd.h>

namespace {

bool EntryExists(const std::string& path)
{
    return platform::FileModeOf(path).has_value();
}

bool IsExistingFile(const std::string& path)
{
    const auto mode = platform::FileModeOf(path);
    return mode && !S_ISDIR(*mode);
}

constexpr size_t kMaxRenamePath = 260;

// The name that takes the most room in a directory entry: 245 "a" and
// ".aaa", the whole path cut to 259 characters where it would be longer
// than 260. Empty when the cut would reach into dir itself, which would
// move the item out of its own directory.
std::string LongRenameTarget(const std::string& dir)
{
    std::string target = dir + std::string(245, 'a') + ".aaa";
    if (target.size() <= kMaxRenamePath)
        return target;
    if (dir.size() > kMaxRenamePath - 2)
        return {};
    target.erase(kMaxRenamePath - 2, target.size() - (kMaxRenamePath - 1));
    return target;
}

// dir + "a." to dir + "z.": the first that is not an existing file.
std::string ShortRenameTarget(const std::string& dir, const std::string& path)
{
    for (char letter = 'a'; letter <= 'z'; ++letter) {
        const std::string candidate = dir + letter + ".";
        if (!IsExistingFile(candidate))
            return candidate;
    }
    return path;
}

} // namespace

std::string TShredder::RandomizeFilename(const std::string& dir, const std::string& name)
{
    std::string result = name;
    for (int attempts = 0;;) {
        bool dotKept = false;
        for (size_t i = result.size(); i-- > 0;) {
            if (result[i] == '.' && !dotKept) {
                dotKept = true;
                continue;
            }
            result[i] = static_cast<char>('A' + Random(26));
        }
        if (!EntryExists(dir + result))
            return result;
        if (++attempts == 5)
            return {};
    }
}

TShredOutcome TShredder::DestroyFileOrDir(const std::string& pathGiven)
{
    try {
        std::string path = pathGiven;
        const size_t slash = path.rfind('/');
        const std::string dir = slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
        const std::string name = path.substr(dir.size());

        const std::string newName = RandomizeFilename(dir, name);
        if (!newName.empty() && platform::MoveNoReplace(path, dir + newName))
            path = dir + newName;
        std::string current = path;

        // Through a name as long as a directory entry holds and then a short
        // one, so the entries that held the item's real name are overwritten.
        if (ClassifyOSVersion() >= osWinNT) {
            const std::string shortName = ShortRenameTarget(dir, path);
            const std::string longName = LongRenameTarget(dir);
            if (!longName.empty() && platform::MoveNoReplace(path, longName))
                current = platform::MoveNoReplace(longName, shortName) ? shortName : longName;
        }

        const auto mode = platform::FileModeOf(current);
        if (!mode)
            return soFailed;
        if (S_ISDIR(*mode)) {
            TKivFileIterator entries;
            entries.SetDirectory(current);
            entries.SetRecurseSubDirs(false);
            entries.SetIncludeDirNames(true);
            entries.SetOmitStartDirPrefix(false);
            entries.Reset();
            for (std::string entry = entries.Next(); !entry.empty(); entry = entries.Next())
                if (DestroyFileOrDir(entry) != soSuccess)
                    return soFailed;
            return ::rmdir(current.c_str()) == 0 ? soSuccess : soFailed;
        }
        // A link, pipe or device node is deleted without being opened.
        if (S_ISREG(*mode)) {
            try {
                platform::TFile file = platform::OpenOrdinaryFile(current, platform::TAccess::acReadWrite,
                                                                  platform::shNone,
                                                                  platform::TDisposition::dpOpenExisting,
                                                                  platform::ffWriteThrough);
                file.SetEndOfFile();
                SetAllFileTimes(file, kDestroyedFileDateTime);
                file.Close();
            } catch (const platform::EOSError&) {
                // Not opened: deleting it is still attempted.
            }
        }
        return ::unlink(current.c_str()) == 0 ? soSuccess : soFailed;
    } catch (...) {
        return soFailed;
    }
}
