/*
 * Opens \\.\X: volumes and queries their length and geometry through a TWin32Calls table, so each
 * system call it makes can be replaced; SystemCalls gives the table of the real Win32 functions. A
 * volume opened for writing is locked and then dismounted before its handle is returned. Any
 * failure on the way closes the handle and throws EOSError; a volume opened only for reading is
 * returned without either step.
 */
#include "platform/win/RawVolume.h"

#include "platform/OSError.h"

#include <cctype>
#include <cerrno>

namespace platform::win {

namespace {

HANDLE WINAPI SystemCreateFile(LPCWSTR name, DWORD access, DWORD share, LPSECURITY_ATTRIBUTES security,
                               DWORD disposition, DWORD flags, HANDLE templateFile)
{
    return ::CreateFileW(name, access, share, security, disposition, flags, templateFile);
}

BOOL WINAPI SystemDeviceIoControl(HANDLE device, DWORD code, LPVOID in, DWORD inBytes, LPVOID out, DWORD outBytes,
                                  LPDWORD returned, LPOVERLAPPED overlapped)
{
    return ::DeviceIoControl(device, code, in, inBytes, out, outBytes, returned, overlapped);
}

BOOL WINAPI SystemCloseHandle(HANDLE handle)
{
    return ::CloseHandle(handle);
}

DWORD WINAPI SystemGetLastError()
{
    return ::GetLastError();
}

// A control code without input; false with the error kept in errno.
bool Control(HANDLE volume, DWORD code, void* out, DWORD outBytes, const TWin32Calls& calls)
{
    DWORD returned = 0;
    // A failure's error is read through the same table and left in errno.
    if (calls.DeviceIoControl(volume, code, nullptr, 0, out, outBytes, &returned, nullptr))
        return true;
    errno = ErrnoOf(calls.GetLastError());
    return false;
}

} // namespace

const TWin32Calls& SystemCalls()
{
    // Built once, on first use; every call returns the same table.
    static const TWin32Calls calls{SystemCreateFile, SystemDeviceIoControl, SystemCloseHandle, SystemGetLastError};
    return calls;
}

std::wstring VolumePath(char letter)
{
    // Index 4 is the X after the four-character prefix, so 'e' gives \\.\E:.
    std::wstring path = L"\\\\.\\X:";
    path[4] = static_cast<wchar_t>(std::toupper(static_cast<unsigned char>(letter)));
    return path;
}

HANDLE OpenVolume(char letter, bool write, unsigned flags, const TWin32Calls& calls)
{
    const std::wstring path = VolumePath(letter);
    const std::string location = Narrow(path);
    DWORD attributes = 0;
    if (flags & vfNoBuffering)
        attributes |= FILE_FLAG_NO_BUFFERING;
    if (flags & vfWriteThrough)
        attributes |= FILE_FLAG_WRITE_THROUGH;
    // A mounted volume opens only when shared for reading and writing; the
    // lock below is what keeps others out.
    const HANDLE volume = calls.CreateFileW(path.c_str(), write ? GENERIC_READ | GENERIC_WRITE : GENERIC_READ,
                                            FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, attributes,
                                            nullptr);
    if (volume == INVALID_HANDLE_VALUE)
        throw EOSError(ErrnoOf(calls.GetLastError()), "Cannot open", location);
    if (!write)
        return volume;
    // The lock is refused while others have the volume in use; access denied is then reported as
    // EBUSY.
    if (!Control(volume, FSCTL_LOCK_VOLUME, nullptr, 0, calls)) {
        // errno is saved before CloseHandle, which could change it.
        const int error = errno == EACCES ? EBUSY : errno;
        calls.CloseHandle(volume);
        throw EOSError(error, "Cannot lock the volume", location);
    }
    // Dismounting comes only after the lock has been granted, and the volume stays locked for as
    // long as this handle is open.
    if (!Control(volume, FSCTL_DISMOUNT_VOLUME, nullptr, 0, calls)) {
        const int error = errno;
        calls.CloseHandle(volume);
        throw EOSError(error, "Cannot dismount the volume", location);
    }
    return volume;
}

int64_t VolumeLength(HANDLE volume, const TWin32Calls& calls)
{
    GET_LENGTH_INFORMATION length{};
    // -1 on failure, with errno set by Control.
    if (!Control(volume, IOCTL_DISK_GET_LENGTH_INFO, &length, sizeof length, calls))
        return -1;
    return length.Length.QuadPart;
}

bool VolumeGeometry(HANDLE volume, DISK_GEOMETRY_EX& geometry, const TWin32Calls& calls)
{
    return Control(volume, IOCTL_DISK_GET_DRIVE_GEOMETRY_EX, &geometry, sizeof geometry, calls);
}

} // namespace platform::win
