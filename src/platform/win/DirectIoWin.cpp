#include "platform/DirectIo.h"

#include "platform/win/RawVolume.h"

#include <cerrno>
#include <io.h>

namespace platform {

size_t DirectIoAlignment(const TFile& file)
{
    if (!file.IsOpen() || file.Kind() != TFileKind::fkBlockDevice)
        return 0; // ordinary files open through the cache on Windows
    DISK_GEOMETRY_EX geometry{};
    if (win::VolumeGeometry(reinterpret_cast<HANDLE>(::_get_osfhandle(file.Fd())), geometry) &&
        geometry.Geometry.BytesPerSector > 0)
        return geometry.Geometry.BytesPerSector;
    return 512;
}

// Windows drops no cached pages of an open handle: what was written is
// flushed (a handle opened only for reading has written nothing, and may not
// flush), and the reads that must see a volume open it without buffering.
bool DropCachedPages(const TFile& file)
{
    const HANDLE handle = reinterpret_cast<HANDLE>(::_get_osfhandle(file.Fd()));
    if (::FlushFileBuffers(handle) || ::GetLastError() == ERROR_ACCESS_DENIED)
        return true;
    errno = win::ErrnoOf(::GetLastError());
    return false;
}

} // namespace platform
