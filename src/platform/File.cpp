#include "platform/File.h"

#include "platform/Interrupt.h"
#include "platform/Mounts.h"
#include "platform/OSError.h"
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

bool IsDevicePath(const std::string& location, char* letter)
{
    if (location.size() != 6 || location.compare(0, 4, "\\\\.\\") != 0 || location[5] != ':' ||
        !std::isalpha(static_cast<unsigned char>(location[4])))
        return false;
    if (letter)
        *letter = static_cast<char>(std::toupper(static_cast<unsigned char>(location[4])));
    return true;
}

bool IsWholeCardPath(const std::string& location, char* letter)
{
    return location.size() == 7 && location[6] == '+' && IsDevicePath(location.substr(0, 6), letter);
}

std::optional<TDriveInfo> DriveOfDevicePath(const TDriveTable& table, const std::string& location, bool* isDrivePath)
{
    char letter = 0;
    const bool volume = IsDevicePath(location, &letter);
    const bool card = !volume && IsWholeCardPath(location, &letter);
    if (isDrivePath)
        *isDrivePath = volume || card;
    if (card)
        return WholeCardOf(table, letter);
    if (const TDriveInfo* drive = volume ? table.Find(letter) : nullptr)
        return *drive;
    return std::nullopt;
}

namespace {

int OpenFlags(TAccess access, unsigned flags)
{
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
        if (errno != EINTR || InterruptRequested())
            throw EOSError(errno, Tr("Cannot open"), location);
    }
}

// Moves count bytes with transfer(at, remaining, done) until all are moved,
// the end (0 from a read) or an error; EINTR retries. A write that moves
// nothing is a full device. stopEarly: pipes deliver what they have.
template <class TTransfer>
TIoResult TransferAll(size_t count, bool write, bool stopEarly, TTransfer transfer)
{
    TIoResult result;
    while (result.Bytes < count) {
        const ssize_t n = transfer(result.Bytes);
        if (n < 0) {
            if (errno == EINTR && !InterruptRequested())
                continue;
            result.Error = errno;
            break;
        }
        if (n == 0) {
            if (write)
                result.Error = ENOSPC;
            break;
        }
        result.Bytes += static_cast<size_t>(n);
        if (stopEarly)
            break;
    }
    return result;
}

} // namespace

TFile TFile::Open(const std::string& location, TAccess access, unsigned share, TDisposition disposition,
                  unsigned flags)
{
    TFile file;
    std::string path = location;
    const TDriveInfo* drive = nullptr;
    std::optional<TDriveInfo> named;
    char letter = 0;
    if (IsDevicePath(location, &letter) || IsWholeCardPath(location, &letter)) {
        named = DriveOfDevicePath(LoadDriveTable(), location);
        if (!named)
            throw EOSError(ENODEV, TrFill("No drive %1 for", {std::string(1, letter) + (location.size() == 7 ? ":+" : ":")}),
                           location);
        drive = &*named;
        path = drive->Target;
    }
    if (path.empty())
        throw EOSError(ENOENT, Tr("Cannot open"), location);

    const bool writes = Writes(access);
    const int baseFlags = OpenFlags(access, flags);
    file.FPath = path;

    if (drive && drive->Virtual) {
        if (disposition == TDisposition::dpCreateAlways)
            throw EOSError(EPERM, Tr("Cannot create or truncate the volume"), location);
        // The backing file appears with the first write; until then the
        // volume reads as zeros, and reading it creates nothing.
        struct stat st {};
        TFd fd;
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

TIoResult TFile::Read(void* buffer, size_t count)
{
    if (!FIo)
        return {0, EBADF};
    auto* bytes = static_cast<char*>(buffer);
    return TransferAll(count, false, FKind == TFileKind::fkOther,
                       [&](size_t done) { return FIo->Read(bytes + done, count - done); });
}

TIoResult TFile::Write(const void* buffer, size_t count)
{
    if (!FIo)
        return {0, EBADF};
    const auto* bytes = static_cast<const char*>(buffer);
    return TransferAll(count, true, false, [&](size_t done) { return FIo->Write(bytes + done, count - done); });
}

TIoResult TFile::ReadAt(void* buffer, size_t count, int64_t offset)
{
    if (!FIo)
        return {0, EBADF};
    auto* bytes = static_cast<char*>(buffer);
    return TransferAll(count, false, false, [&](size_t done) {
        return FIo->ReadAt(bytes + done, count - done, offset + static_cast<int64_t>(done));
    });
}

TIoResult TFile::WriteAt(const void* buffer, size_t count, int64_t offset)
{
    if (!FIo)
        return {0, EBADF};
    const auto* bytes = static_cast<const char*>(buffer);
    return TransferAll(count, true, false, [&](size_t done) {
        return FIo->WriteAt(bytes + done, count - done, offset + static_cast<int64_t>(done));
    });
}

int64_t TFile::Seek(int64_t offset, int whence)
{
    if (!FIo) {
        errno = EBADF;
        return -1;
    }
    return FIo->Seek(offset, whence);
}

int64_t TFile::Position() const
{
    if (!FIo) {
        errno = EBADF;
        return -1;
    }
    return FIo->Position();
}

int64_t TFile::Size() const
{
    if (!FIo) {
        errno = EBADF;
        return -1;
    }
    return FIo->Size();
}

bool TFile::SetEndOfFile()
{
    if (FKind != TFileKind::fkRegular) {
        errno = EINVAL;
        return false;
    }
    const int64_t position = Position();
    return position >= 0 && ::ftruncate(Fd(), position) == 0;
}

bool TFile::IsDirect() const
{
    return FIo && FIo->Fd() >= 0 && (::fcntl(FIo->Fd(), F_GETFL) & O_DIRECT) != 0;
}

bool TFile::SetDirect(bool direct)
{
    const int flags = FIo ? ::fcntl(FIo->Fd(), F_GETFL) : -1;
    if (flags < 0)
        return false;
    if (((flags & O_DIRECT) != 0) == direct)
        return true;
    return ::fcntl(FIo->Fd(), F_SETFL, direct ? flags | O_DIRECT : flags & ~O_DIRECT) == 0;
}

bool TFile::Flush()
{
    return ::fsync(Fd()) == 0;
}

void TFile::Close()
{
    if (!FIo)
        return;
    const auto io = std::move(FIo);
    if (!io->Close())
        throw EOSError(errno, Tr("Cannot close"), FPath);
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
    if (FKind != TFileKind::fkBlockDevice || ::fstat(Fd(), &st) != 0 || !S_ISBLK(st.st_mode))
        return false;
    return BlockDeviceGone(st.st_rdev);
}

} // namespace platform
