/*
 * Opens a Location as an ordinary file, a block device or a virtual volume, and picks the TFileIo
 * subclass that moves its bytes. Open resolves the location through ResolveOpenTarget and
 * branches. A virtual volume opens its backing file only when that file exists or is being
 * written. A block device opened for writing without write sharing is unmounted first and then
 * opened O_EXCL. Anything else is opened, refused if it is a directory, share-locked and only then
 * truncated. Every open goes through OpenNative, which retries on EINTR and drops O_DIRECT where
 * the file system refuses it.
 */
#include "platform/File.h"

#include "platform/Interrupt.h"
#include "platform/Mounts.h"
#include "platform/OSError.h"
#include "platform/OpenTarget.h"
#include "platform/Sysfs.h"
#include "platform/Translation.h"
#include "platform/VirtualVolume.h"

#include <cctype>
#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

bool NamesADevice(const std::string& path)
{
    // /dev/shm is the one place under /dev meant for ordinary files.
    return path.rfind("/dev/", 0) == 0 && path.rfind("/dev/shm/", 0) != 0;
}

namespace {

int OpenFlags(TAccess access, unsigned flags)
{
    // O_CLOEXEC keeps these descriptors out of programs started later, such as those started by
    // StartProgram.
    int result = O_CLOEXEC;
    switch (access) {
    case TAccess::acRead: result |= O_RDONLY; break;
    case TAccess::acWrite: result |= O_WRONLY; break;
    case TAccess::acReadWrite: result |= O_RDWR; break;
    }
    if (flags & ffWriteThrough)
        result |= O_DSYNC;
    if (flags & ffNoBuffering)
        result |= O_DIRECT;
    return result;
}

bool Writes(TAccess access)
{
    return access != TAccess::acRead;
}

// Share modes between opens of this program, as far as flock can say them.
void LockForShare(const TFd& fd, TAccess access, unsigned share, const std::string& path)
{
    // Example: writing with shRead alone gives LOCK_EX, because others may not write. Reading with
    // shRead|shWrite gives LOCK_SH. The lock binds only other flock users.
    const bool exclusive = !(share & shRead) || (Writes(access) && !(share & shWrite));
    if (::flock(fd.Get(), (exclusive ? LOCK_EX : LOCK_SH) | LOCK_NB) != 0)
        throw EOSError(errno == EWOULDBLOCK ? EBUSY : errno, Tr("Cannot share"), path);
}

TFd OpenNative(const std::string& path, int flags, const std::string& location)
{
    for (;;) {
        const int fd = ::open(path.c_str(), flags, 0666);
        if (fd >= 0)
            return TFd(fd);
        // Some file systems refuse to bypass the page cache; the file is
        // then opened through it, and IsDirect() says so.
        if (errno == EINVAL && (flags & O_DIRECT)) {
            flags &= ~O_DIRECT;
            continue;
        }
        // An interrupted open is retried unless InterruptRequested says to stop. Any other error
        // throws, named by the caller's location.
        if (errno != EINTR || InterruptRequested())
            throw EOSError(errno, Tr("Cannot open"), location);
    }
}

} // namespace

TFile TFile::Open(const std::string& location, TAccess access, unsigned share, TDisposition disposition,
                  unsigned flags)
{
    TFile file;
    const detail::TOpenTarget target = detail::ResolveOpenTarget(location);
    const std::string& path = target.Path;
    const TDriveInfo* drive = target.Drive ? &*target.Drive : nullptr;

    const bool writes = Writes(access);
    const int baseFlags = OpenFlags(access, flags);
    file.FPath = path;
    file.FWriteThrough = (flags & ffWriteThrough) != 0;

    if (drive && drive->Virtual) {
        if (disposition == TDisposition::dpCreateAlways)
            throw EOSError(EPERM, Tr("Cannot create or truncate the volume"), location);
        // The backing file appears with the first write; until then the
        // volume reads as zeros, and reading it creates nothing.
        struct stat st {};
        TFd fd;
        // A reader of a volume whose backing file does not exist yet gets an empty TFd, with no
        // descriptor and no lock.
        if (writes || ::stat(path.c_str(), &st) == 0) {
            fd = OpenNative(path, baseFlags | (writes ? O_CREAT : 0), location);
            LockForShare(fd, access, share, location);
        }
        file.FIo = std::make_unique<TVirtualVolumeIo>(std::move(fd), *drive);
        file.FKind = TFileKind::fkVirtualVolume;
        return file;
    }

    struct stat st {};
    const bool exists = ::stat(path.c_str(), &st) == 0;
    if (exists && S_ISBLK(st.st_mode)) {
        if (disposition == TDisposition::dpCreateAlways)
            throw EOSError(EPERM, Tr("Cannot create or truncate the volume"), location);
        int deviceFlags = baseFlags;
        // O_EXCL on a block device makes the open fail while the device is still in use, for
        // example when a file system stays mounted.
        if (writes && !(share & shWrite)) {
            // Every such open follows the user's confirmation that the volume
            // will be overwritten; never write under a mounted file system.
            UnmountDevice(st.st_rdev, location);
            deviceFlags |= O_EXCL;
        }
        file.FIo = std::make_unique<TBlockDeviceIo>(OpenNative(path, deviceFlags, location));
        file.FKind = TFileKind::fkBlockDevice;
        return file;
    }
    // A missing entry is never created when it is a drive target or a name under /dev.
    if (!exists && (disposition == TDisposition::dpOpenExisting || drive || NamesADevice(path)))
        throw EOSError(ENOENT, Tr("Cannot open"), location);

    int fileFlags = baseFlags;
    if (disposition != TDisposition::dpOpenExisting && !drive)
        fileFlags |= O_CREAT;
    // Truncation waits until the lock is held, so a file in use is never cut.
    if (disposition == TDisposition::dpCreateAlways && !writes)
        throw EOSError(EINVAL, Tr("Cannot truncate a file opened only for reading"), location);
    TFd fd = OpenNative(path, fileFlags, location);
    if (::fstat(fd.Get(), &st) != 0)
        throw EOSError(errno, Tr("Cannot open"), location);
    if (S_ISDIR(st.st_mode))
        throw EOSError(EISDIR, Tr("Cannot open"), location);
    // FIFOs, character devices and the like become fkOther; they are neither locked nor truncated.
    file.FKind = S_ISREG(st.st_mode) ? TFileKind::fkRegular : TFileKind::fkOther;
    if (file.FKind == TFileKind::fkRegular)
        LockForShare(fd, access, share, location);
    if (disposition == TDisposition::dpCreateAlways && file.FKind == TFileKind::fkRegular &&
        ::ftruncate(fd.Get(), 0) != 0)
        throw EOSError(errno, Tr("Cannot truncate"), location);
    if ((flags & ffRandomAccess) && file.FKind == TFileKind::fkRegular)
        ::posix_fadvise(fd.Get(), 0, 0, POSIX_FADV_RANDOM);
    file.FIo = std::make_unique<TFileIo>(std::move(fd));
    return file;
}

bool TFile::SetEndOfFile()
{
    if (FKind != TFileKind::fkRegular) {
        errno = EINVAL;
        return false;
    }
    // A failed Position returns false with lseek's errno.
    const int64_t position = Position();
    return position >= 0 && ::ftruncate(Fd(), position) == 0;
}

bool TFile::IsDirect() const
{
    // An unbacked virtual volume has descriptor -1, and so it is never direct.
    return FIo && FIo->Fd() >= 0 && (::fcntl(FIo->Fd(), F_GETFL) & O_DIRECT) != 0;
}

bool TFile::SetDirect(bool direct)
{
    const int flags = FIo ? ::fcntl(FIo->Fd(), F_GETFL) : -1;
    if (flags < 0)
        return false;
    // Asking for the state that is already set succeeds without a call.
    if (((flags & O_DIRECT) != 0) == direct)
        return true;
    return ::fcntl(FIo->Fd(), F_SETFL, direct ? flags | O_DIRECT : flags & ~O_DIRECT) == 0;
}

bool TFile::Flush()
{
    return ::fsync(Fd()) == 0;
}

bool IsDeviceGoneError(int errorCode)
{
    return errorCode == ENODEV || errorCode == ENXIO || errorCode == ENOMEDIUM;
}

bool TFile::DeviceGone(int errorCode) const
{
    if (IsDeviceGoneError(errorCode))
        return true;
    struct stat st {};
    // Only block devices are checked beyond the error code. Ordinary files and virtual volumes
    // answer false.
    if (FKind != TFileKind::fkBlockDevice || ::fstat(Fd(), &st) != 0 || !S_ISBLK(st.st_mode))
        return false;
    return BlockDeviceGone(st.st_rdev);
}

} // namespace platform
