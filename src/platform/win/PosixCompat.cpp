/*
 * Gives pread, pwrite, fsync and fdatasync to C runtime descriptors by working on the handle each
 * one wraps. Both transfers go through AtOffset, which passes the offset in an OVERLAPPED block
 * and puts the handle's position back afterwards.
 */
#include "platform/win/PosixCompat.h"

#include "platform/win/Win32.h"

#include <cerrno>

namespace {

HANDLE HandleOf(int fd)
{
    const intptr_t handle = ::_get_osfhandle(fd);
    // errno is set here; callers test for INVALID_HANDLE_VALUE, which is the same value as -1.
    if (handle == -1)
        errno = EBADF;
    return reinterpret_cast<HANDLE>(handle);
}

// ReadFile and WriteFile at an offset move a synchronous handle's position;
// it is put back, as pread and pwrite leave it.
template <class TTransfer>
ssize_t AtOffset(int fd, size_t count, int64_t offset, TTransfer transfer)
{
    const HANDLE handle = HandleOf(fd);
    if (handle == INVALID_HANDLE_VALUE)
        return -1;
    LARGE_INTEGER zero{}, position{};
    // A handle that cannot report its position, such as a pipe's, is not moved back afterwards.
    const bool seekable = ::SetFilePointerEx(handle, zero, &position, FILE_CURRENT);
    OVERLAPPED at{};
    at.Offset = static_cast<DWORD>(offset);
    at.OffsetHigh = static_cast<DWORD>(static_cast<uint64_t>(offset) >> 32);
    DWORD moved = 0;
    // A longer count is cut, so the caller sees a short transfer and must loop.
    const DWORD chunk = count > 0x40000000 ? 0x40000000 : static_cast<DWORD>(count);
    const bool ok = transfer(handle, chunk, &moved, &at);
    const DWORD error = ok ? 0 : ::GetLastError();
    if (seekable)
        ::SetFilePointerEx(handle, position, nullptr, FILE_BEGIN);
    // A synchronous read at or past the end fails with ERROR_HANDLE_EOF; it becomes a read of 0
    // bytes, the way pread reports the end of a file.
    if (ok || error == ERROR_HANDLE_EOF)
        return static_cast<ssize_t>(moved);
    errno = platform::win::ErrnoOf(error);
    return -1;
}

} // namespace

ssize_t pread(int fd, void* buffer, size_t count, int64_t offset)
{
    return AtOffset(fd, count, offset, [buffer](HANDLE handle, DWORD chunk, DWORD* moved, OVERLAPPED* at) {
        return ::ReadFile(handle, buffer, chunk, moved, at) != 0;
    });
}

ssize_t pwrite(int fd, const void* buffer, size_t count, int64_t offset)
{
    return AtOffset(fd, count, offset, [buffer](HANDLE handle, DWORD chunk, DWORD* moved, OVERLAPPED* at) {
        return ::WriteFile(handle, buffer, chunk, moved, at) != 0;
    });
}

int fsync(int fd)
{
    const HANDLE handle = HandleOf(fd);
    if (handle == INVALID_HANDLE_VALUE)
        return -1;
    if (::FlushFileBuffers(handle))
        return 0;
    errno = platform::win::ErrnoOf(::GetLastError());
    return -1;
}

// There is no data-only flush here, so it is the full flush.
int fdatasync(int fd)
{
    return fsync(fd);
}
