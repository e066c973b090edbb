/*
 * Decides, on Linux, whether a path may take an output file and whether it lies on the drive being
 * worked on. OutputFileRefusal uses lstat, so a link at the last part is refused rather than
 * followed, and KindText puts what is there into words. OutputFileOnDrive compares device and
 * inode numbers through SameEntry and FolderWithin for a virtual volume, or device numbers against
 * the drive's block device otherwise. Nothing here creates, opens or changes a file.
 */
#include "platform/OutputFile.h"

#include "platform/FileSystem.h"
#include "platform/Mounts.h"
#include "platform/OSError.h"
#include "platform/Translation.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <sys/stat.h>

namespace platform {

namespace {

// The folder a path's last part lives in ("." for a bare name).
std::string FolderOf(const std::string& path)
{
    // Trailing slashes go first, so "a/b/" gives "a" rather than "a/b"; a lone "/" is kept and
    // gives "/".
    std::string trimmed = path;
    while (trimmed.size() > 1 && trimmed.back() == '/')
        trimmed.pop_back();
    const auto slash = trimmed.find_last_of('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : trimmed.substr(0, slash);
}

std::string KindText(mode_t mode)
{
    if (S_ISLNK(mode))
        return Tr("it is a symbolic link");
    if (S_ISDIR(mode))
        return Tr("it is a folder");
    if (S_ISBLK(mode))
        return Tr("it is a block device");
    if (S_ISCHR(mode))
        return Tr("it is a character device");
    if (S_ISFIFO(mode))
        return Tr("it is a pipe");
    if (S_ISSOCK(mode))
        return Tr("it is a socket");
    return Tr("it is not a regular file");
}

bool SameEntry(const struct stat& a, const struct stat& b)
{
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// Is the folder, or one of the folders it lies in, the folder given?
bool FolderWithin(const std::string& folder, const struct stat& outer)
{
    // realpath resolves links and "..", so the walk up with FolderOf passes real folders; a folder
    // that cannot be resolved counts as not within.
    char resolved[PATH_MAX];
    if (!::realpath(folder.c_str(), resolved))
        return false;
    std::string at = resolved;
    for (;;) {
        struct stat st {};
        if (::stat(at.c_str(), &st) == 0 && SameEntry(st, outer))
            return true;
        if (at == "/")
            return false;
        at = FolderOf(at);
    }
}

} // namespace

std::optional<std::string> OutputFileRefusal(const std::string& path)
{
    if (path.empty())
        return std::string(std::strerror(ENOENT));
    struct stat st {};
    if (::lstat(path.c_str(), &st) == 0) {
        if (S_ISREG(st.st_mode))
            return std::nullopt;
        return KindText(st.st_mode);
    }
    // Any lstat failure other than a missing entry, such as a folder that may not be searched,
    // refuses with its own reason.
    if (errno != ENOENT)
        return std::string(std::strerror(errno));
    // A new file: its folder must be there.
    struct stat folder {};
    // The folder itself may be reached through links; only the last part of the path must not be
    // one.
    if (::stat(FolderOf(path).c_str(), &folder) != 0)
        return std::string(std::strerror(errno));
    if (!S_ISDIR(folder.st_mode))
        return std::string(std::strerror(ENOTDIR));
    return std::nullopt;
}

bool OutputFileOnDrive(const std::string& path, const TDriveInfo& drive)
{
    // The file itself where it exists (a link as it stands), else its folder.
    const std::string folder = FolderOf(path);
    struct stat at {};
    const bool exists = ::lstat(path.c_str(), &at) == 0;
    // For a missing file its folder's stat stands in, so at always holds the entry whose device is
    // compared below.
    if (!exists && ::stat(folder.c_str(), &at) != 0)
        return false;
    if (drive.Virtual) {
        struct stat backing {};
        // The backing file is matched by device and inode, so another name for the same file is
        // caught; failing that, only something under the mount folder counts.
        if (exists && ::stat(drive.Target.c_str(), &backing) == 0 && SameEntry(at, backing))
            return true;
        struct stat root {};
        return !drive.MountPoint.empty() && ::stat(drive.MountPoint.c_str(), &root) == 0 &&
               FolderWithin(folder, root);
    }
    struct stat device {};
    if (::stat(drive.Target.c_str(), &device) != 0 || !S_ISBLK(device.st_mode))
        return false;
    // A file on a partition has the partition's device number; the second test compares the disk
    // DiskOf gives for it, so a drive that is a whole disk matches files on any of its partitions.
    return at.st_dev == device.st_rdev || DiskOf(at.st_dev) == device.st_rdev;
}

} // namespace platform
