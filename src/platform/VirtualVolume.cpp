/*
 * Serves reads and writes of a fixed-size virtual volume from a backing file. Every access is
 * clipped to the volume size and passed through Map, which says where the bytes live in the file
 * and how many can move in one call. One Read or Write may therefore move fewer bytes than asked,
 * and callers loop. Read, Write and Seek share FPosition; the At methods leave it alone.
 */
#include "platform/VirtualVolume.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <unistd.h>

namespace platform {

TVirtualVolumeIo::TVirtualVolumeIo(TFd backingFile, const TDriveInfo& drive)
    : TFileIo(std::move(backingFile)), FSizeBytes(drive.SizeBytes), FRealBytes(drive.RealBytes), FFake(drive.Fake)
{
}

// Example with RealBytes 1000 and a wrapping fake: offset 2500, count 800 gives physical 500 and
// 500 bytes, stopping at the end of the stored area.
TVirtualVolumeIo::TPiece TVirtualVolumeIo::Map(int64_t offset, size_t count) const
{
    // With no limit, or below RealBytes, bytes sit at their own offset, clipped to the end of the
    // stored area.
    if (FRealBytes < 0 || offset < FRealBytes) {
        const int64_t storedEnd = FRealBytes < 0 ? FSizeBytes : FRealBytes;
        return {offset, static_cast<size_t>(std::min<int64_t>(static_cast<int64_t>(count), storedEnd - offset))};
    }
    if (FFake == TFakeMode::fmZeros)
        return {-1, count};
    const int64_t physical = offset % FRealBytes;
    return {physical, static_cast<size_t>(std::min<int64_t>(static_cast<int64_t>(count), FRealBytes - physical))};
}

ssize_t TVirtualVolumeIo::ReadAt(void* buffer, size_t count, int64_t offset)
{
    if (offset < 0) {
        errno = EINVAL;
        return -1;
    }
    // Reading at or past the end returns 0, like end of file, not an error.
    if (offset >= FSizeBytes || count == 0)
        return 0;
    count = static_cast<size_t>(std::min<int64_t>(static_cast<int64_t>(count), FSizeBytes - offset));
    const TPiece piece = Map(offset, count);
    if (piece.Physical < 0 || Fd() < 0) {
        std::memset(buffer, 0, piece.Bytes);
        return static_cast<ssize_t>(piece.Bytes);
    }
    // A short or failed pread is returned as it is; only 0 is taken as unwritten space.
    const ssize_t n = ::pread(Fd(), buffer, piece.Bytes, piece.Physical);
    if (n != 0)
        return n;
    // Past the end of the backing file: never written, so zeros.
    std::memset(buffer, 0, piece.Bytes);
    return static_cast<ssize_t>(piece.Bytes);
}

ssize_t TVirtualVolumeIo::WriteAt(const void* buffer, size_t count, int64_t offset)
{
    if (offset < 0) {
        errno = EINVAL;
        return -1;
    }
    if (offset >= FSizeBytes || count == 0)
        return 0; // a device has no room past its end
    count = static_cast<size_t>(std::min<int64_t>(static_cast<int64_t>(count), FSizeBytes - offset));
    const TPiece piece = Map(offset, count);
    if (piece.Physical < 0)
        return static_cast<ssize_t>(piece.Bytes); // the fake takes the bytes and keeps nothing
    return ::pwrite(Fd(), buffer, piece.Bytes, piece.Physical);
}

ssize_t TVirtualVolumeIo::Read(void* buffer, size_t count)
{
    const ssize_t n = ReadAt(buffer, count, FPosition);
    if (n > 0)
        FPosition += n;
    return n;
}

ssize_t TVirtualVolumeIo::Write(const void* buffer, size_t count)
{
    const ssize_t n = WriteAt(buffer, count, FPosition);
    if (n > 0)
        FPosition += n;
    return n;
}

// Seeking past the end is allowed; reads there then return 0.
int64_t TVirtualVolumeIo::Seek(int64_t offset, int whence)
{
    int64_t base = 0;
    if (whence == SEEK_CUR)
        base = FPosition;
    else if (whence == SEEK_END)
        base = FSizeBytes;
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

} // namespace platform
