/*
 * Answers file-system questions about paths and drives, and carries out the few operations that
 * need Linux-specific calls. FindDriveRoot matches a drive's block device against mountinfo
 * entries to find a writable, reachable mount of its root, and FindDriveRootOf wraps it with the
 * drive table. Free-space figures and the reserve control use the ext4 sysfs directory that
 * Ext4SysfsDir finds. OpenOrdinaryFile pins a path without following links before TFile::Open
 * opens it, and StartProgram spawns a child that a detached thread reaps.
 */
#include "platform/FileSystem.h"

#include "platform/Fd.h"
#include "platform/OSError.h"
#include "platform/Sysfs.h"
#include "platform/Translation.h"

#include <cerrno>
#include <climits>
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

// Passed to posix_spawnp, so the child inherits this process's environment.
extern char** environ;

namespace platform {

int64_t ClusterSizeOf(const std::string& path)
{
    // Device paths, device nodes and paths that cannot be examined all count as a cluster of 1
    // byte.
    if (IsDevicePath(path))
        return 1;
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0 || S_ISBLK(st.st_mode) || S_ISCHR(st.st_mode))
        return 1;
    struct statvfs fs {};
    if (::statvfs(path.c_str(), &fs) != 0 || fs.f_bsize == 0)
        return 1;
    return static_cast<int64_t>(fs.f_bsize);
}

namespace {

std::string WithSlash(const std::string& path)
{
    // An empty path stays empty, and a path already ending in '/' is returned as it is.
    return !path.empty() && path.back() != '/' ? path + "/" : path;
}

bool IsDirectory(const std::string& path)
{
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

} // namespace

TDriveRoot FindDriveRoot(const TDriveInfo& drive, const std::vector<TMountEntry>& mounts)
{
    TDriveRoot root;
    if (drive.Virtual) {
        if (drive.MountPoint.empty() || !IsDirectory(drive.MountPoint))
            root.Problem = TRootProblem::rpNotMounted;
        else
            root.Path = WithSlash(drive.MountPoint);
        return root;
    }
    struct stat st {};
    if (drive.Target.empty() || ::stat(drive.Target.c_str(), &st) != 0 || !S_ISBLK(st.st_mode)) {
        root.Problem = TRootProblem::rpNotMounted;
        return root;
    }
    root.Device = st.st_rdev;
    // Only mounts of the whole file system (Root "/") on this device count, taken in mountinfo
    // order. The first writable and reachable one wins. A covered mount outranks a read-only one:
    // read-only /mnt/a followed by a covered writable /mnt/b gives rpCovered at /mnt/b.
    root.Problem = TRootProblem::rpNotMounted;
    for (const auto& mount : mounts) {
        if (makedev(mount.Major, mount.Minor) != st.st_rdev || mount.Root != "/")
            continue;
        if (mount.ReadOnly) {
            if (root.Problem == TRootProblem::rpNotMounted)
                root.Problem = TRootProblem::rpReadOnly;
            continue;
        }
        // IsOnDevice checks that the mount point still leads to this device. Something mounted on
        // top of it gives another st_dev.
        if (!MountIsReachable(mount) || !IsOnDevice(mount.MountPoint, st.st_rdev)) {
            if (root.CoveredAt.empty())
                root.CoveredAt = mount.MountPoint;
            root.Problem = TRootProblem::rpCovered;
            continue;
        }
        root.Path = WithSlash(mount.MountPoint);
        root.Problem = TRootProblem::rpNone;
        root.CoveredAt.clear();
        return root;
    }
    return root;
}

TDriveRoot FindDriveRootOf(char letter)
{
    try {
        // A malformed drive table is treated like an unknown letter.
        const TDriveTable table = LoadDriveTable();
        if (const TDriveInfo* drive = table.Find(letter))
            return FindDriveRoot(*drive, ReadMountInfo());
    } catch (const EDriveConfigError&) {
    }
    TDriveRoot root;
    root.Problem = TRootProblem::rpUnknownDrive;
    return root;
}

bool IsOnDevice(const std::string& path, dev_t device)
{
    struct stat st {};
    return !path.empty() && ::stat(path.c_str(), &st) == 0 && st.st_dev == device;
}

std::string Ext4SysfsDir(const std::string& path)
{
    struct stat st {};
    if (path.empty() || ::stat(path.c_str(), &st) != 0)
        return {};
    char link[PATH_MAX];
    // st_dev is the file system's device and not the file's own. The last component of the link
    // target is used as the name of the ext4 directory under /sys/fs/ext4.
    const std::string devDir = SysBlockDir("/sys", st.st_dev);
    // readlink does not terminate the text, so the string is built from the returned length.
    const ssize_t length = ::readlink(devDir.c_str(), link, sizeof link - 1);
    if (length <= 0)
        return {};
    const std::string target(link, static_cast<size_t>(length));
    const std::string dir = "/sys/fs/ext4/" + target.substr(target.rfind('/') + 1);
    return IsDirectory(dir) ? dir : std::string();
}

namespace {

// Bytes that ext4 keeps back for its own needs (reserved_clusters: 2 % of
// the clusters, at most 4096): they count as free, yet not even root can
// write them. 0 for other file systems.
int64_t UnusableReserveBytes(const std::string& path, int64_t clusterBytes)
{
    const std::string dir = Ext4SysfsDir(path);
    // Example: 100 reserved clusters with 4096-byte units give 409600 bytes.
    return dir.empty() ? 0 : ReadSysNumber(dir + "/reserved_clusters").value_or(0) * clusterBytes;
}

} // namespace

std::optional<int64_t> ReservedClustersOf(const std::string& path)
{
    const std::string dir = Ext4SysfsDir(path);
    if (dir.empty())
        return std::nullopt;
    return ReadSysNumber(dir + "/reserved_clusters");
}

bool SetReservedClusters(const std::string& path, int64_t clusters)
{
    const std::string dir = Ext4SysfsDir(path);
    if (dir.empty()) {
        errno = ENOENT;
        return false;
    }
    const TFd fd(::open((dir + "/reserved_clusters").c_str(), O_WRONLY | O_CLOEXEC));
    if (!fd.IsOpen())
        return false;
    const std::string text = std::to_string(clusters) + "\n";
    const ssize_t written = ::write(fd.Get(), text.data(), text.size());
    if (written < 0)
        return false;
    // A partial write of the value counts as failure, reported as EIO.
    if (static_cast<size_t>(written) != text.size()) {
        errno = EIO;
        return false;
    }
    return true;
}

int64_t FreeBytesForCaller(const std::string& path)
{
    struct statvfs fs {};
    if (path.empty() || ::statvfs(path.c_str(), &fs) != 0)
        return -1;
    // f_frsize is the unit of the block counts; f_bsize serves when it is 0.
    const auto unit = static_cast<int64_t>(fs.f_frsize ? fs.f_frsize : fs.f_bsize);
    // For other users f_bavail already leaves out root's reserve. Root gets f_bfree minus ext4's
    // own reserve, for example 1000 blocks of 4096 minus 409600 gives 3686400, never below 0.
    if (::geteuid() != 0)
        return static_cast<int64_t>(fs.f_bavail) * unit;
    const int64_t free = static_cast<int64_t>(fs.f_bfree) * unit - UnusableReserveBytes(path, unit);
    return free > 0 ? free : 0;
}

bool ReserveBlocks(const TFile& file, int64_t offset, int64_t count)
{
    int result;
    do {
        // Mode 0 allocates the range and extends the file when the range passes its end. An
        // interrupted call is repeated.
        result = ::fallocate(file.Fd(), 0, offset, count);
    } while (result != 0 && errno == EINTR);
    return result == 0;
}

bool FlushFileSystem(const std::string& path)
{
    const TFd fd(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    // syncfs flushes the whole file system holding path, which must name a directory.
    return fd.IsOpen() && ::syncfs(fd.Get()) == 0;
}

std::optional<timespec> BirthTimeOf(const std::string& path)
{
    struct statx info {};
    // The call neither follows a final link nor triggers an automount. The mask is checked because
    // a file system may not report a birth time.
    if (::statx(AT_FDCWD, path.c_str(), AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT, STATX_BTIME, &info) != 0 ||
        !(info.stx_mask & STATX_BTIME))
        return std::nullopt;
    return timespec{static_cast<time_t>(info.stx_btime.tv_sec), static_cast<long>(info.stx_btime.tv_nsec)};
}

std::optional<mode_t> FileModeOf(const std::string& path)
{
    struct stat st {};
    if (path.empty() || ::lstat(path.c_str(), &st) != 0)
        return std::nullopt;
    return st.st_mode;
}

bool SetFileMode(const std::string& path, mode_t mode)
{
    // Only the permission, setuid, setgid and sticky bits are passed.
    return ::fchmodat(AT_FDCWD, path.c_str(), mode & 07777, AT_SYMLINK_NOFOLLOW) == 0;
}

bool MoveNoReplace(const std::string& from, const std::string& to)
{
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0)
        return true;
    // Errors other than EINVAL, such as EEXIST from the flag itself, are returned as they are.
    if (errno != EINVAL)
        return false;
    // A file system without the flag: look first. The gap between the look
    // and the move is the best it allows.
    struct stat st {};
    if (::lstat(to.c_str(), &st) == 0) {
        errno = EEXIST;
        return false;
    }
    return ::rename(from.c_str(), to.c_str()) == 0;
}

TFile OpenOrdinaryFile(const std::string& path, TAccess access, unsigned share, TDisposition disposition,
                       unsigned flags)
{
    // The entry is pinned first (O_PATH opens nothing for reading or writing,
    // and with O_NOFOLLOW pins a link itself), checked, and then opened
    // through its pinned handle, so no link or device can be put in its
    // place between the check and the open.
    TFd pinned;
    // O_EXCL creates only a new file. When one exists, EEXIST leads to pinning that entry below.
    if (disposition != TDisposition::dpOpenExisting)
        pinned = TFd(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666));
    // Any other failure to create, such as EACCES, keeps its errno and throws below.
    if (!pinned.IsOpen() && (disposition == TDisposition::dpOpenExisting || errno == EEXIST))
        pinned = TFd(::open(path.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
    if (!pinned.IsOpen())
        throw EOSError(errno, Tr("Cannot open"), path);
    struct stat st {};
    if (::fstat(pinned.Get(), &st) != 0)
        throw EOSError(errno, Tr("Cannot open"), path);
    // O_NOFOLLOW with O_PATH pins a final link itself, which is refused here as ELOOP.
    if (S_ISLNK(st.st_mode))
        throw EOSError(ELOOP, Tr("Cannot open"), path);
    if (!S_ISREG(st.st_mode))
        throw EOSError(EINVAL, Tr("Not an ordinary file:"), path);
    TFile file;
    try {
        // Going through the pinned descriptor's /proc entry with dpOpenExisting means TFile::Open
        // neither creates nor truncates. It finds the regular file and takes the share lock.
        file = TFile::Open("/proc/self/fd/" + std::to_string(pinned.Get()), access, share,
                           TDisposition::dpOpenExisting, flags);
    } catch (const EOSError& error) {
        // Named as the caller knows it, not by the descriptor it went through.
        throw EOSError(error.ErrorCode(), error.ErrorCode() == EBUSY ? Tr("Cannot share") : Tr("Cannot open"), path);
    }
    // Cut only once the share lock is held, as TFile does.
    if (disposition == TDisposition::dpCreateAlways && !file.SetEndOfFile())
        throw EOSError(errno, Tr("Cannot truncate"), path);
    // pinned closes on return, and file keeps its own descriptor.
    return file;
}

// Splits at spaces and tabs outside double quotes. Quotes toggle and are dropped, and there is no
// escape. Example: x "b c" "" gives x, "b c" and an empty word, since a pair of quotes still
// starts a word.
std::vector<std::string> SplitCommandLine(const std::string& commandLine)
{
    std::vector<std::string> words;
    std::string word;
    bool inWord = false;
    bool quoted = false;
    for (char c : commandLine) {
        if (c == '"') {
            quoted = !quoted;
            inWord = true;
        } else if (!quoted && (c == ' ' || c == '\t')) {
            if (inWord)
                words.push_back(word);
            word.clear();
            inWord = false;
        } else {
            word += c;
            inWord = true;
        }
    }
    if (inWord)
        words.push_back(word);
    return words;
}

bool StartProgram(const std::vector<std::string>& words)
{
    if (words.empty() || words[0].empty())
        return false;
    // posix_spawnp takes char* arguments; the strings stay in words until the call returns.
    std::vector<char*> argv;
    for (const auto& word : words)
        argv.push_back(const_cast<char*>(word.c_str()));
    argv.push_back(nullptr);
    pid_t pid = 0;
    // posix_spawnp reports a program that cannot be run as its result.
    if (::posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0)
        return false;
    // Not waited for, but reaped when it ends, so it leaves no zombie.
    std::thread([pid] {
        int status = 0;
        // The wait is repeated when interrupted by a signal, such as SIGIO from a lease break.
        while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
    }).detach();
    return true;
}

} // namespace platform
