#include "platform/DirectIo.h"

#include <cerrno>
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

size_t DirectIoAlignment(const TFile& file)
{
    if (!file.IsOpen())
        return 0;
    struct statx info {};
    if (::statx(file.Fd(), "", AT_EMPTY_PATH, STATX_DIOALIGN, &info) == 0 && (info.stx_mask & STATX_DIOALIGN))
        return info.stx_dio_offset_align;
    // Older kernels answer only for some file systems; a device knows its sector.
    if (file.Kind() == TFileKind::fkBlockDevice) {
        int sectorBytes = 0;
        if (::ioctl(file.Fd(), BLKSSZGET, &sectorBytes) == 0 && sectorBytes > 0)
            return static_cast<size_t>(sectorBytes);
    }
    // A file system that says nothing (FUSE) took the open: the classic sector.
    return 512;
}

bool DropCachedPages(const TFile& file)
{
    if (::fdatasync(file.Fd()) != 0)
        return false;
    const int error = ::posix_fadvise(file.Fd(), 0, 0, POSIX_FADV_DONTNEED);
    if (error != 0) {
        errno = error;
        return false;
    }
    return true;
}

} // namespace platform
