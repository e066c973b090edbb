#pragma once
// A formatted volume that nobody mounted, mounted by this program for one
// operation: in a fresh folder only root may enter, with the file system
// type libblkid reads from it, nosuid, nodev and noexec. A virtual volume
// (a regular file) goes through a loop device that is detached again with
// the mount. Unmounted, and its folder removed, when the object goes.
#include "platform/DriveTable.h"

#include <memory>
#include <optional>
#include <string>
#include <sys/types.h>

namespace platform {

struct TFileSystemProbe {
    bool Readable = false; // false: the volume could not be read (Error says why)
    int Error = 0;
    std::string Type;      // a file system's type ("ext4", "vfat"); empty when it holds none
};

// What the volume at path (a block device or an image file) holds.
TFileSystemProbe ProbeFileSystem(const std::string& path);

class TPrivateMount {
public:
    // Mounts the drive's volume, read-write, with the type given. Throws
    // EOSError naming what failed.
    static std::unique_ptr<TPrivateMount> Mount(const TDriveInfo& drive, const std::string& type);
    ~TPrivateMount();
    TPrivateMount(const TPrivateMount&) = delete;
    TPrivateMount& operator=(const TPrivateMount&) = delete;

    // The mount point, ending in "/".
    std::string Root() const { return FDirectory + "/"; }
    // The mounted device (the loop device for a virtual volume).
    dev_t Device() const { return FDevice; }

private:
    TPrivateMount() = default;

    std::string FDirectory;
    dev_t FDevice = 0;
    bool FMounted = false;
};

} // namespace platform
