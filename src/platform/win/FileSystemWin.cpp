// The few file-level calls a whole-drive or single-file overwrite makes, in
// their Windows meaning. The walks over a mounted file system (free space,
// file slack, trees) are not built for Windows.
#include "platform/FileSystem.h"

#include "platform/OSError.h"
#include "platform/win/Win32.h"

#include <cerrno>
#include <sys/stat.h>

namespace platform {

int64_t ClusterSizeOf(const std::string& path)
{
    if (IsDevicePath(path) || IsWholeCardPath(path))
        return 1;
    const std::wstring wide = win::Wide(path);
    std::wstring volume(MAX_PATH + 1, L'\0');
    if (!::GetVolumePathNameW(wide.c_str(), volume.data(), static_cast<DWORD>(volume.size())))
        return 1;
    DWORD sectorsPerCluster = 0, bytesPerSector = 0, freeClusters = 0, clusters = 0;
    if (!::GetDiskFreeSpaceW(volume.c_str(), &sectorsPerCluster, &bytesPerSector, &freeClusters, &clusters) ||
        sectorsPerCluster == 0 || bytesPerSector == 0)
        return 1;
    return static_cast<int64_t>(sectorsPerCluster) * bytesPerSector;
}

std::optional<mode_t> FileModeOf(const std::string& path)
{
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0)
        return std::nullopt;
    return st.st_mode;
}

bool SetFileMode(const std::string& path, mode_t mode)
{
    // Windows keeps only the read-only attribute, which the write bit clears.
    return ::chmod(path.c_str(), mode & (S_IREAD | S_IWRITE)) == 0;
}

TFile OpenOrdinaryFile(const std::string& path, TAccess access, unsigned share, TDisposition disposition,
                       unsigned flags)
{
    if (IsDevicePath(path) || IsWholeCardPath(path))
        throw EOSError(EINVAL, "Cannot open", path);
    const DWORD attributes = ::GetFileAttributesW(win::Wide(path).c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES) {
        // A symbolic link or junction is never written through.
        if (attributes & FILE_ATTRIBUTE_REPARSE_POINT)
            throw EOSError(ELOOP, "Cannot open", path);
        if (attributes & FILE_ATTRIBUTE_DIRECTORY)
            throw EOSError(EISDIR, "Cannot open", path);
    }
    return TFile::Open(path, access, share, disposition, flags);
}

} // namespace platform
