#include "platform/File.h"

#include "platform/Mounts.h"
#include "platform/OSError.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

bool IsDevicePath(const std::string& location, char* letter)
{
    if (location.size() != 6 || location.compare(0, 4, "\\\\.\\") != 0 || location[5] != ':' ||
        !std::isalpha(static_cast<unsigned char>(location[4])))
        return false;
    if (letter)
        *letter = static_cast<char>(std::toupper(static_cast<unsigned char>(location[4])));
    return true;
}

TFile::TFile(TFile&& other) noexcept
{
    *this = std::move(other);
}

TFile& TFile::operator=(TFile&& other) noexcept
{
    if (this != &other) {
        if (FFd >= 0)
            ::close(FFd);
        FFd = other.FFd;
        FKind = other.FKind;
        FPath = std::move(other.FPath);
        FPosition = other.FPosition;
        FVirtualSize = other.FVirtualSize;
        FRealBytes = other.FRealBytes;
        FFake = other.FFake;
        other.FFd = -1;
    }
    return *this;
}

TFile::~TFile()
{
    if (FFd >= 0)
        ::close(FFd);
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
void LockForShare(int fd, TAccess access, unsigned share, const std::string& path)
{
    const bool exclusive = !(share & shRead) || (Writes(access) && !(share & shWrite));
    if (::flock(fd, (exclusive ? LOCK_EX : LOCK_SH) | LOCK_NB) != 0) {
        const int error = errno == EWOULDBLOCK ? EBUSY : errno;
        ::close(fd);
        throw EOSError(error, "Cannot share", path);
    }
}

int OpenNative(const std::string& path, int flags, mode_t mode = 0666)
{
    int fd;
    do {
        fd = ::open(path.c_str(), flags, mode);
    } while (fd < 0 && errno == EINTR);
    return fd;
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
            if (errno == EINTR)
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
    TDriveTable table;
    char letter = 0;
    if (IsDevicePath(location, &letter)) {
        table = LoadDriveTable();
        drive = table.Find(letter);
        if (!drive)
            throw EOSError(ENODEV, std::string("No drive ") + letter + ": for", location);
        path = drive->Target;
    }
    if (path.empty())
        throw EOSError(ENOENT, "Cannot open", location);

    const bool writes = Writes(access);
    const int baseFlags = OpenFlags(access, flags);
    file.FPath = path;

    if (drive && drive->Virtual) {
        if (disposition == TDisposition::dpCreateAlways)
            throw EOSError(EPERM, "Cannot create or truncate the volume", location);
        const int fd = OpenNative(path, baseFlags);
        if (fd < 0)
            throw EOSError(errno, "Cannot open", location);
        LockForShare(fd, access, share, location);
        file.FFd = fd;
        file.FKind = TFileKind::fkVirtualVolume;
        file.FVirtualSize = drive->SizeBytes;
        file.FRealBytes = drive->RealBytes;
        file.FFake = drive->Fake;
        return file;
    }

    struct stat st {};
    const bool exists = ::stat(path.c_str(), &st) == 0;
    if (exists && S_ISBLK(st.st_mode)) {
        if (disposition == TDisposition::dpCreateAlways)
            throw EOSError(EPERM, "Cannot create or truncate the volume", location);
        int deviceFlags = baseFlags;
        if (writes && !(share & shWrite)) {
            // Every such open follows the user's confirmation that the volume
            // will be overwritten; never write under a mounted file system.
            UnmountDevice(st.st_rdev, location);
            deviceFlags |= O_EXCL;
        }
        const int fd = OpenNative(path, deviceFlags);
        if (fd < 0)
            throw EOSError(errno, "Cannot open", location);
        file.FFd = fd;
        file.FKind = TFileKind::fkBlockDevice;
        return file;
    }
    if (!exists && disposition == TDisposition::dpOpenExisting)
        throw EOSError(ENOENT, "Cannot open", location);
    if (drive && !exists)
        throw EOSError(ENOENT, "Cannot open", location);

    int fileFlags = baseFlags;
    if (disposition != TDisposition::dpOpenExisting && !drive)
        fileFlags |= O_CREAT;
    // Truncation waits until the lock is held, so a file in use is never cut.
    if (disposition == TDisposition::dpCreateAlways && !writes)
        throw EOSError(EINVAL, "Cannot truncate a file opened only for reading", location);
    const int fd = OpenNative(path, fileFlags);
    if (fd < 0)
        throw EOSError(errno, "Cannot open", location);
    if (::fstat(fd, &st) != 0) {
        const int error = errno;
        ::close(fd);
        throw EOSError(error, "Cannot open", location);
    }
    if (S_ISDIR(st.st_mode)) {
        ::close(fd);
        throw EOSError(EISDIR, "Cannot open", location);
    }
    file.FKind = S_ISREG(st.st_mode) ? TFileKind::fkRegular : TFileKind::fkOther;
    if (file.FKind == TFileKind::fkRegular)
        LockForShare(fd, access, share, location);
    file.FFd = fd;
    if (disposition == TDisposition::dpCreateAlways && file.FKind == TFileKind::fkRegular &&
        ::ftruncate(fd, 0) != 0)
        throw EOSError(errno, "Cannot truncate", location);
    if ((flags & ffRandomAccess) && file.FKind == TFileKind::fkRegular)
        ::posix_fadvise(fd, 0, 0, POSIX_FADV_RANDOM);
    return file;
}

TIoResult TFile::Read(void* buffer, size_t count)
{
    if (FKind == TFileKind::fkVirtualVolume) {
        TIoResult result = TransferVirtual(buffer, count, FPosition, false);
        FPosition += static_cast<int64_t>(result.Bytes);
        return result;
    }
    auto* bytes = static_cast<char*>(buffer);
    return TransferAll(count, false, FKind == TFileKind::fkOther,
                       [&](size_t done) { return ::read(FFd, bytes + done, count - done); });
}

TIoResult TFile::Write(const void* buffer, size_t count)
{
    if (FKind == TFileKind::fkVirtualVolume) {
        TIoResult result = TransferVirtual(const_cast<void*>(buffer), count, FPosition, true);
        FPosition += static_cast<int64_t>(result.Bytes);
        return result;
    }
    const auto* bytes = static_cast<const char*>(buffer);
    return TransferAll(count, true, false, [&](size_t done) { return ::write(FFd, bytes + done, count - done); });
}

TIoResult TFile::ReadAt(void* buffer, size_t count, int64_t offset)
{
    if (FKind == TFileKind::fkVirtualVolume)
        return TransferVirtual(buffer, count, offset, false);
    auto* bytes = static_cast<char*>(buffer);
    return TransferAll(count, false, false, [&](size_t done) {
        return ::pread(FFd, bytes + done, count - done, offset + static_cast<int64_t>(done));
    });
}

TIoResult TFile::WriteAt(const void* buffer, size_t count, int64_t offset)
{
    if (FKind == TFileKind::fkVirtualVolume)
        return TransferVirtual(const_cast<void*>(buffer), count, offset, true);
    const auto* bytes = static_cast<const char*>(buffer);
    return TransferAll(count, true, false, [&](size_t done) {
        return ::pwrite(FFd, bytes + done, count - done, offset + static_cast<int64_t>(done));
    });
}

// A virtual volume is a fixed-length device over a backing file. A counterfeit
// stores only its first FRealBytes; beyond them it wraps onto the stored area
// or drops writes and reads zeros, as fake cards do.
TIoResult TFile::TransferVirtual(void* buffer, size_t count, int64_t offset, bool write)
{
    TIoResult result;
    if (offset < 0) {
        result.Error = EINVAL;
        return result;
    }
    if (offset >= FVirtualSize) {
        if (write && count > 0)
            result.Error = ENOSPC;
        return result;
    }
    const size_t fits = static_cast<size_t>(std::min<int64_t>(static_cast<int64_t>(count), FVirtualSize - offset));
    auto* bytes = static_cast<char*>(buffer);
    while (result.Bytes < fits) {
        const int64_t logical = offset + static_cast<int64_t>(result.Bytes);
        int64_t physical = logical;
        size_t chunk = fits - result.Bytes;
        bool stored = true;
        if (FRealBytes >= 0 && logical >= FRealBytes) {
            if (FFake == TFakeMode::fmZeros) {
                stored = false;
            } else {
                physical = logical % FRealBytes;
            }
        }
        if (FRealBytes >= 0 && stored)
            chunk = static_cast<size_t>(std::min<int64_t>(static_cast<int64_t>(chunk), FRealBytes - physical));
        if (FRealBytes >= 0 && !stored)
            chunk = fits - result.Bytes; // beyond real= in zeros mode there is no stored area left
        char* at = bytes + result.Bytes;
        if (!stored) {
            if (!write)
                std::memset(at, 0, chunk);
            result.Bytes += chunk;
            continue;
        }
        size_t moved = 0;
        while (moved < chunk) {
            const ssize_t n = write ? ::pwrite(FFd, at + moved, chunk - moved, physical + static_cast<int64_t>(moved))
                                    : ::pread(FFd, at + moved, chunk - moved, physical + static_cast<int64_t>(moved));
            if (n < 0) {
                if (errno == EINTR)
                    continue;
                result.Error = errno;
                result.Bytes += moved;
                return result;
            }
            if (n == 0) {
                if (write) {
                    result.Error = ENOSPC;
                    result.Bytes += moved;
                    return result;
                }
                // A backing file shorter than the volume reads as zeros.
                std::memset(at + moved, 0, chunk - moved);
                moved = chunk;
                break;
            }
            moved += static_cast<size_t>(n);
        }
        result.Bytes += moved;
    }
    if (write && fits < count)
        result.Error = ENOSPC;
    return result;
}

int64_t TFile::Seek(int64_t offset, int whence)
{
    if (FKind != TFileKind::fkVirtualVolume) {
        const int64_t position = ::lseek(FFd, offset, whence);
        // A pipe or terminal cannot seek, but it already stands at its start.
        if (position < 0 && errno == ESPIPE && whence == SEEK_SET && offset == 0)
            return 0;
        return position;
    }
    int64_t base = 0;
    if (whence == SEEK_CUR)
        base = FPosition;
    else if (whence == SEEK_END)
        base = FVirtualSize;
    else if (whence != SEEK_SET) {
        errno = EINVAL;
        return -1;
    }
    if (base + offset < 0) {
        errno = EINVAL;
        return -1;
    }
    FPosition = base + offset;
    return FPosition;
}

int64_t TFile::Position() const
{
    if (FKind == TFileKind::fkVirtualVolume)
        return FPosition;
    return ::lseek(FFd, 0, SEEK_CUR);
}

int64_t TFile::Size() const
{
    if (FKind == TFileKind::fkVirtualVolume)
        return FVirtualSize;
    if (FKind == TFileKind::fkBlockDevice) {
        uint64_t bytes = 0;
        if (::ioctl(FFd, BLKGETSIZE64, &bytes) != 0)
            return -1;
        return static_cast<int64_t>(bytes);
    }
    struct stat st {};
    if (::fstat(FFd, &st) != 0)
        return -1;
    return st.st_size;
}

bool TFile::SetEndOfFile()
{
    if (FKind != TFileKind::fkRegular) {
        errno = EINVAL;
        return false;
    }
    const int64_t position = Position();
    return position >= 0 && ::ftruncate(FFd, position) == 0;
}

bool TFile::Flush()
{
    return ::fsync(FFd) == 0;
}

void TFile::Close()
{
    if (FFd < 0)
        return;
    const int fd = FFd;
    FFd = -1;
    if (::close(fd) != 0 && errno != EINTR)
        throw EOSError(errno, "Cannot close", FPath);
}

} // namespace platform
