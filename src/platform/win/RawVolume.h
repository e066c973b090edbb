#pragma once
// A volume opened as \\.\X:. The calls that reach the system go through one
// table, so a test can stand in for them: what can only run on real Windows
// is kept to these few lines, and their order is checked without it.
#include "platform/win/Win32.h"

#include <cstdint>
#include <string>

namespace platform::win {

struct TWin32Calls {
    HANDLE (*CreateFileW)(LPCWSTR, DWORD, DWORD, LPSECURITY_ATTRIBUTES, DWORD, DWORD, HANDLE);
    BOOL (*DeviceIoControl)(HANDLE, DWORD, LPVOID, DWORD, LPVOID, DWORD, LPDWORD, LPOVERLAPPED);
    BOOL (*CloseHandle)(HANDLE);
    DWORD (*GetLastError)();
};

// The system's own calls.
const TWin32Calls& SystemCalls();

// "\\.\X:" of a drive letter (either case).
std::wstring VolumePath(char letter);

enum TVolumeFlags : unsigned {
    vfNone = 0,
    vfNoBuffering = 1, // FILE_FLAG_NO_BUFFERING: transfers of whole sectors, the medium itself
    vfWriteThrough = 2, // FILE_FLAG_WRITE_THROUGH
};

// Opens the volume of the letter. Reading shares it with everyone and never
// dismounts. Writing locks it (FSCTL_LOCK_VOLUME) and then dismounts its file
// system (FSCTL_DISMOUNT_VOLUME), so nothing the system caches is written
// over it; the lock stays until the handle is closed. A lock that fails (a
// file open on the volume) refuses the open with EBUSY, and nothing is
// dismounted. Throws EOSError naming the step that failed.
HANDLE OpenVolume(char letter, bool write, unsigned flags, const TWin32Calls& calls = SystemCalls());

// The volume's length (IOCTL_DISK_GET_LENGTH_INFO); -1 with errno set.
int64_t VolumeLength(HANDLE volume, const TWin32Calls& calls = SystemCalls());

// The disk geometry of the volume (IOCTL_DISK_GET_DRIVE_GEOMETRY_EX); false
// with errno set when the volume does not tell.
bool VolumeGeometry(HANDLE volume, DISK_GEOMETRY_EX& geometry, const TWin32Calls& calls = SystemCalls());

} // namespace platform::win
