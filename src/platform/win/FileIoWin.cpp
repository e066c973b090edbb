// One step's transfers of a C runtime descriptor over a Windows handle.
#include "platform/FileIo.h"

#include "platform/win/RawVolume.h"

#include <cerrno>
#include <io.h>

namespace platform {

namespace {

// The runtime's read and write take an unsigned count.
unsigned Chunk(size_t count)
{
    return count > 0x40000000 ? 0x40000000u : static_cast<unsigned>(count);
}

} // namespace

ssize_t TFileIo::Read(void* buffer, size_t count)
{
    return ::_read(Fd(), buffer, Chunk(count));
}

ssize_t TFileIo::Write(const void* buffer, size_t count)
{
    return ::_write(Fd(), buffer, Chunk(count));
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
    const int64_t position = ::_lseeki64(Fd(), offset, whence);
    // A pipe cannot seek, but it already stands at its start.
    if (position < 0 && whence == SEEK_SET && offset == 0 &&
        ::GetFileType(reinterpret_cast<HANDLE>(::_get_osfhandle(Fd()))) == FILE_TYPE_PIPE)
        return 0;
    return position;
}

int64_t TFileIo::Position() const
{
    return ::_lseeki64(Fd(), 0, SEEK_CUR);
}

int64_t TFileIo::Size() const
{
    return ::_filelengthi64(Fd());
}

int64_t TBlockDeviceIo::Size() const
{
    return win::VolumeLength(reinterpret_cast<HANDLE>(::_get_osfhandle(Fd())));
}

} // namespace platform
