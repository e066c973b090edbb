/*
 * Linux versions of the system calls the program relies on: path and permission checks, stop
 * signals, file times, zeroing, discarding and trimming ranges, finding a file's data extents,
 * counting cores and identifying a medium. Most of them act directly on a TFile's descriptor and
 * Kind, so the file must be open first. Mount questions go through ReadMountInfo and
 * UnmountDevice, and block-device identity through sysfs.
 */
#include "platform/Native.h"

#include "platform/Mounts.h"
#include "platform/OSError.h"
#include "platform/Sysfs.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <linux/falloc.h>
#include <linux/fs.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace platform {

bool IsVolumePath(const std::string& path)
{
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISBLK(st.st_mode);
}

bool MayAccessPath(const std::string& path, bool write)
{
    // AT_EACCESS checks with the effective user and group, the same ids that open() uses, instead
    // of the real ones.
    return ::faccessat(AT_FDCWD, path.c_str(), write ? W_OK : R_OK, AT_EACCESS) == 0;
}

std::vector<std::string> ProgramArguments(int argc, char** argv)
{
    return std::vector<std::string>(argv, argv + argc);
}

std::optional<std::string> EnvironmentValue(const char* name)
{
    const char* value = std::getenv(name);
    return value ? std::optional<std::string>(value) : std::nullopt;
}

int TerminalColumns(int fd)
{
    winsize size {};
    // The result is 0 columns when fd is not a terminal or its size cannot be read.
    return ::ioctl(fd, TIOCGWINSZ, &size) == 0 ? size.ws_col : 0;
}

void InstallStopHandler(void (*handler)(int signal))
{
    struct sigaction action {};
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    // No SA_RESTART: a call blocked on a pipe or FIFO returns EINTR.
    action.sa_flags = 0;
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
}

bool RunsAsAdministrator()
{
    return ::geteuid() == 0;
}

int SetFileTimesTo(const TFile& file, time_t instant)
{
    // Linux lets a program set the access and modification times only; the
    // change time is the kernel's own and the creation time cannot be set.
    const timespec times[2] = {{instant, 0}, {instant, 0}};
    // Returns 0 on success, or otherwise the errno value, not a bool.
    return ::futimens(file.Fd(), times) == 0 ? 0 : errno;
}

int64_t LocalTimeOffset(time_t instant)
{
    tm local{};
    localtime_r(&instant, &local);
    return local.tm_gmtoff;
}

bool ZeroRangeOf(TFile& file, int64_t offset, int64_t length)
{
    // Punching a hole with KEEP_SIZE frees the range so it reads as zeros without changing the
    // file's length. If that fails, only block devices fall back to BLKZEROOUT, which writes the
    // zeros.
    if (::fallocate(file.Fd(), FALLOC_FL_PUNCH_HOLE | FALLOC_FL_KEEP_SIZE, offset, length) == 0)
        return true;
    if (file.Kind() != TFileKind::fkBlockDevice)
        return false;
    uint64_t range[2] = {static_cast<uint64_t>(offset), static_cast<uint64_t>(length)};
    return ::ioctl(file.Fd(), BLKZEROOUT, range) == 0;
}

int DiscardRange(const TFile& device, int64_t offset, int64_t length, bool* zeroed)
{
    *zeroed = false;
    if (device.Kind() != TFileKind::fkBlockDevice)
        return EOPNOTSUPP;
    uint64_t range[2] = {static_cast<uint64_t>(offset), static_cast<uint64_t>(length)};
    if (::ioctl(device.Fd(), BLKDISCARD, range) != 0)
        return errno;
    // The kernel zeroes a punched range only where the device guarantees
    // zeros without writing them; the discard itself promises nothing.
    *zeroed = ::fallocate(device.Fd(), FALLOC_FL_PUNCH_HOLE | FALLOC_FL_KEEP_SIZE, offset, length) == 0;
    return 0;
}

int TrimFreeBlocksOf(const std::string& folder)
{
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return errno;
    fstrim_range range{};
    range.start = 0;
    // A start of 0 and a length of UINT64_MAX ask the kernel to trim every free block of the file
    // system holding folder; minlen 0 places no lower limit on extent size.
    range.len = UINT64_MAX;
    range.minlen = 0;
    const int result = ::ioctl(fd, FITRIM, &range) == 0 ? 0 : errno;
    ::close(fd);
    return result;
}

std::optional<std::vector<TDataRange>> DataRangesOf(TFile& file, int64_t size)
{
    if (file.Kind() != TFileKind::fkRegular)
        return std::nullopt;
    const int fd = file.Fd();
    // The position is saved because SEEK_DATA and SEEK_HOLE move it, and it is restored after the
    // loop.
    const off_t kept = ::lseek(fd, 0, SEEK_CUR);
    std::vector<TDataRange> data;
    bool holes = false;
    bool told = true;
    for (int64_t at = 0; at < size;) {
        const off_t start = ::lseek(fd, at, SEEK_DATA);
        if (start < 0) {
            // Any other error means the file system cannot tell data from holes, so the whole
            // result is given up.
            told = errno == ENXIO; // ENXIO: only a hole follows
            holes = holes || told;
            break;
        }
        const off_t end = ::lseek(fd, start, SEEK_HOLE);
        if (end < 0) {
            told = false;
            break;
        }
        // A gap between at and the data found is a hole. For example, a 12288-byte file with data
        // at 0–4096 and 8192–12288 gives the ranges {0,4096} and {8192,4096} and sets holes.
        holes = holes || start > at;
        data.push_back({start, std::min<int64_t>(end, size) - start});
        at = end;
    }
    ::lseek(fd, kept, SEEK_SET);
    // A file with no holes also yields nullopt rather than a single range.
    if (!told || !holes)
        return std::nullopt;
    return data;
}

unsigned UsableCores()
{
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) != 0)
        return 1;
    // The result is at least 1, and it is also 1 when the affinity mask cannot be read.
    return static_cast<unsigned>(std::max(1, CPU_COUNT(&set)));
}

namespace {

bool Exists(const std::string& path)
{
    struct stat info {};
    return !path.empty() && ::fstatat(AT_FDCWD, path.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0;
}

} // namespace

std::string ShortPathName(const std::string& path)
{
    return Exists(path) ? path : "";
}

std::string LongPathName(const std::string& path)
{
    return ShortPathName(path);
}

std::string LongNameOf(const std::string& path)
{
    // Returns the part after the last slash. A path with no slash gives npos+1, which wraps to 0,
    // so the whole path is returned.
    return Exists(path) ? path.substr(path.rfind('/') + 1) : "";
}

bool IsMountedForWriting(const TFile& volume)
{
    struct stat status {};
    if (volume.Kind() != TFileKind::fkBlockDevice || ::fstat(volume.Fd(), &status) != 0)
        return false;
    for (const TMountEntry& mount : ReadMountInfo())
        if (mount.Major == major(status.st_rdev) && mount.Minor == minor(status.st_rdev) && !mount.ReadOnly)
            return true;
    return false;
}

void UnmountVolume(const TFile& volume)
{
    struct stat status {};
    if (::fstat(volume.Fd(), &status) != 0)
        throw EOSError(errno, "Cannot examine", volume.Path());
    UnmountDevice(status.st_rdev, volume.Path());
}

std::string MediumIdentity(const TFile& device)
{
    struct stat st {};
    if (device.Fd() < 0 || ::fstat(device.Fd(), &st) != 0)
        return "unknown";
    const std::string size = " size " + std::to_string(device.Size());
    if (device.Kind() == TFileKind::fkBlockDevice && S_ISBLK(st.st_mode)) {
        // diskseq is read from the whole disk's sysfs folder, so a partition reports its disk's
        // sequence number; "-" is used where none can be read.
        const auto sequence =
            ReadSysNumber(SysBlockDir("/sys", DiskOf(st.st_rdev)) + "/diskseq");
        return "block " + std::to_string(major(st.st_rdev)) + ":" + std::to_string(minor(st.st_rdev)) + " seq " +
               (sequence ? std::to_string(*sequence) : "-") + size;
    }
    // Handles that are not block devices are identified by the device and inode of the file system
    // entry, followed by the size.
    return "file " + std::to_string(st.st_dev) + ":" + std::to_string(st.st_ino) + size;
}

} // namespace platform
