#pragma once
// Mounted file systems, read from /proc/self/mountinfo, and the unmounting
// that precedes every exclusive write to a device.
#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

#include "platform/OSError.h"

namespace platform {

// A device not unmounted because another file system covers one of its
// mounts (errno EBUSY).
class EMountCovered : public EOSError {
public:
    using EOSError::EOSError;
};

struct TMountEntry {
    int MountId = 0;
    int ParentId = 0;
    unsigned Major = 0;
    unsigned Minor = 0;
    std::string MountPoint;
    std::string FsType;
    std::string Source;
    std::string Root;      // the folder of the file system mounted here ("/" unless a bind mount of a subfolder)
    bool ReadOnly = false; // mounted read-only, or the file system itself is
};

std::vector<TMountEntry> ReadMountInfo(const std::string& path = "/proc/self/mountinfo");

// The id of the mount a path reaches now (statx STATX_MNT_ID); nullopt when
// it cannot be asked. A mount another file system was mounted over is no
// longer reached through its mount point.
std::optional<int> MountIdAt(const std::string& path);
// Does the mount's own mount point still lead to it?
bool MountIsReachable(const TMountEntry& entry);

// The first mount point of a block device, or empty.
std::string MountPointOf(dev_t device, const std::vector<TMountEntry>& mounts);
std::string MountPointOf(dev_t device, const std::string& mountInfoPath = "/proc/self/mountinfo");

// The whole disk a partition belongs to (the device itself when it is a disk).
dev_t DiskOf(dev_t device, const std::string& sysRoot = "/sys");

// Unmounts every file system mounted from the device or, for a whole disk,
// from any of its partitions, innermost mounts first: all of them, or none
// when one is in use. A device the running system is mounted from (/) is
// never touched, nor one with a mount that another file system covers (its
// mount point leads to the other, which an unmount would take away instead).
// Throws EOSError when it cannot unmount them all.
void UnmountDevice(dev_t device, const std::string& devicePath);

} // namespace platform
