/*
 * Forwards each TFileIo step to the single matching system call on the owned descriptor, so
 * results and errno are the system's own, while TFile does the looping. Seek treats rewinding an
 * unseekable stream as success. A block device takes its length from BLKGETSIZE64, because fstat
 * gives it none.
 */
#include "platform/FileIo.h"

#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>

namespace platform {

ssize_t TFileIo::Read(void* buffer, size_t count)
{
    return ::read(Fd(), buffer, count);
}

ssize_t TFileIo::Write(const void* buffer, size_t count)
{
    return ::write(Fd(), buffer, count);
}

ssize_t TFileIo::ReadAt(void* buffer, size_t count, int64_t offset)
{
    return ::pread(Fd(), buffer, count, offset);
}

ssize_t TFileIo::WriteAt(const void* buffer, size_t count, int64_t offset)
{
    return ::pwrite(Fd(), buffer, count, offset);
}

int64_t TFileIo::Seek(int64_t offset, int whence)
{
    const int64_t position = ::lseek(Fd(), offset, whence);
    // A pipe or terminal cannot seek, but it already stands at its start.
    if (position < 0 && errno == ESPIPE && whence == SEEK_SET && offset == 0)
        return 0;
    return position;
}

int64_t TFileIo::Position() const
{
    return ::lseek(Fd(), 0, SEEK_CUR);
}

int64_t TFileIo::Size() const
{
    struct stat st {};
    if (::fstat(Fd(), &st) != 0)
        return -1;
    return st.st_size;
}

int64_t TBlockDeviceIo::Size() const
{
    uint64_t bytes = 0;
    // The ioctl writes a 64-bit byte count, cast here to int64_t.
    if (::ioctl(Fd(), BLKGETSIZE64, &bytes) != 0)
        return -1;
    return static_cast<int64_t>(bytes);
}

} // namespace platform
