// TFile on Windows: ordinary files through CreateFileW with the share modes,
// dispositions and write-through flag they are named after; \\.\X: volumes
// through OpenVolume (locked and dismounted before a write); virtual volumes
// of the drive table over their backing files. Each handle is wrapped in a
// C runtime descriptor, so the transfers are the same code as on Linux.
#include "platform/File.h"

#include "platform/OSError.h"
#include "platform/OpenTarget.h"
#include "platform/VirtualVolume.h"
#include "platform/win/RawVolume.h"
#include "platform/win/Win32.h"

#include <cerrno>
#include <fcntl.h>
#include <io.h>

namespace platform {

namespace {

// A volume remembers whether it bypasses the system's cache.
class TVolumeIo : public TBlockDeviceIo {
public:
    TVolumeIo(TFd fd, bool direct) : TBlockDeviceIo(std::move(fd)), Direct(direct) {}
    const bool Direct;
};

bool Writes(TAccess access)
{
    return access != TAccess::acRead;
}

DWORD AccessRights(TAccess access)
{
    switch (access) {
    case TAccess::acRead: return GENERIC_READ;
    case TAccess::acWrite: return GENERIC_WRITE;
    case TAccess::acReadWrite: break;
    }
    return GENERIC_READ | GENERIC_WRITE;
}

DWORD ShareModes(unsigned share)
{
    return ((share & shRead) ? FILE_SHARE_READ : 0) | ((share & shWrite) ? FILE_SHARE_WRITE : 0) |
           ((share & shDelete) ? FILE_SHARE_DELETE : 0);
}

TFd DescriptorOf(HANDLE handle, TAccess access, const std::string& location)
{
    const int mode = _O_BINARY | (access == TAccess::acRead ? _O_RDONLY : access == TAccess::acWrite ? _O_WRONLY : _O_RDWR);
    const int fd = ::_open_osfhandle(reinterpret_cast<intptr_t>(handle), mode);
    if (fd < 0) {
        const int error = errno;
        ::CloseHandle(handle);
        throw EOSError(error, "Cannot open", location);
    }
    return TFd(fd);
}

TFd OpenOrdinary(const std::string& path, TAccess access, unsigned share, DWORD disposition, unsigned flags,
                 const std::string& location)
{
    const std::wstring name = win::Wide(path);
    const DWORD attributes = ::GetFileAttributesW(name.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY))
        throw EOSError(EISDIR, "Cannot open", location);
    const DWORD flagBits = FILE_ATTRIBUTE_NORMAL | ((flags & ffWriteThrough) ? FILE_FLAG_WRITE_THROUGH : 0) |
                           ((flags & ffRandomAccess) ? FILE_FLAG_RANDOM_ACCESS : 0);
    const HANDLE handle =
        ::CreateFileW(name.c_str(), AccessRights(access), ShareModes(share), nullptr, disposition, flagBits, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        const DWORD error = ::GetLastError();
        if (error == ERROR_SHARING_VIOLATION)
            throw EOSError(EBUSY, "Cannot share", location);
        throw EOSError(win::ErrnoOf(error), "Cannot open", location);
    }
    return DescriptorOf(handle, access, location);
}

} // namespace

bool NamesADevice(const std::string& path)
{
    // \\.\ and \\?\GLOBALROOT name devices; a missing one never becomes a file.
    return path.rfind("\\\\.\\", 0) == 0 || path.rfind("//./", 0) == 0;
}

TFile TFile::Open(const std::string& location, TAccess access, unsigned share, TDisposition disposition,
                  unsigned flags)
{
    TFile file;
    const detail::TOpenTarget target = detail::ResolveOpenTarget(location);
    const std::string& path = target.Path;
    const TDriveInfo* drive = target.Drive ? &*target.Drive : nullptr;
    const bool writes = Writes(access);
    file.FPath = path;
    file.FWriteThrough = (flags & ffWriteThrough) != 0;

    if (drive && drive->Virtual) {
        if (disposition == TDisposition::dpCreateAlways)
            throw EOSError(EPERM, "Cannot create or truncate the volume", location);
        // The backing file appears with the first write; until then the
        // volume reads as zeros, and reading it creates nothing.
        TFd fd;
        if (writes || ::GetFileAttributesW(win::Wide(path).c_str()) != INVALID_FILE_ATTRIBUTES)
            fd = OpenOrdinary(path, access, share, writes ? OPEN_ALWAYS : OPEN_EXISTING, flags, location);
        file.FIo = std::make_unique<TVirtualVolumeIo>(std::move(fd), *drive);
        file.FKind = TFileKind::fkVirtualVolume;
        return file;
    }

    char volumeLetter = 0;
    if (IsDevicePath(path, &volumeLetter)) {
        if (disposition == TDisposition::dpCreateAlways)
            throw EOSError(EPERM, "Cannot create or truncate the volume", location);
        const unsigned volumeFlags = ((flags & ffNoBuffering) ? win::vfNoBuffering : win::vfNone) |
                                     ((flags & ffWriteThrough) ? win::vfWriteThrough : win::vfNone);
        // Every write to a volume follows the user's confirmation that it
        // will be overwritten; shared writes are not locked (none are made).
        const HANDLE volume = win::OpenVolume(volumeLetter, writes && !(share & shWrite), volumeFlags);
        file.FIo = std::make_unique<TVolumeIo>(DescriptorOf(volume, access, location), flags & ffNoBuffering);
        file.FKind = TFileKind::fkBlockDevice;
        return file;
    }
    if (drive || NamesADevice(path)) {
        if (::GetFileAttributesW(win::Wide(path).c_str()) == INVALID_FILE_ATTRIBUTES)
            throw EOSError(ENOENT, "Cannot open", location);
    }
    if (disposition == TDisposition::dpCreateAlways && !writes)
        throw EOSError(EINVAL, "Cannot truncate a file opened only for reading", location);
    DWORD creation = OPEN_EXISTING;
    if (!drive && disposition == TDisposition::dpOpenAlways)
        creation = OPEN_ALWAYS;
    if (!drive && disposition == TDisposition::dpCreateAlways)
        creation = CREATE_ALWAYS;
    TFd fd = OpenOrdinary(path, access, share, creation, flags, location);
    file.FKind = ::GetFileType(reinterpret_cast<HANDLE>(::_get_osfhandle(fd.Get()))) == FILE_TYPE_DISK
                     ? TFileKind::fkRegular
                     : TFileKind::fkOther;
    file.FIo = std::make_unique<TFileIo>(std::move(fd));
    return file;
}

bool TFile::SetEndOfFile()
{
    if (FKind != TFileKind::fkRegular) {
        errno = EINVAL;
        return false;
    }
    if (::SetEndOfFile(reinterpret_cast<HANDLE>(::_get_osfhandle(Fd()))))
        return true;
    errno = win::ErrnoOf(::GetLastError());
    return false;
}

bool TFile::IsDirect() const
{
    const auto* volume = dynamic_cast<const TVolumeIo*>(FIo.get());
    return volume && volume->Direct;
}

// A handle keeps the cache flags it was opened with; only what it has is granted.
bool TFile::SetDirect(bool direct)
{
    if (IsDirect() == direct)
        return true;
    errno = EINVAL;
    return false;
}

bool TFile::Flush()
{
    return ::fsync(Fd()) == 0;
}

bool IsDeviceGoneError(int errorCode)
{
    return errorCode == ENODEV || errorCode == ENXIO;
}

bool TFile::DeviceGone(int errorCode) const
{
    return IsDeviceGoneError(errorCode);
}

} // namespace platform
