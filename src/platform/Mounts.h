#pragma once
// Mounted file systems, read from /proc/self/mountinfo, and the unmounting
// that precedes every exclusive write to a device.
#include <string>
#include <sys/types.h>
#include <vector>

namespace platform {

struct TMountEntry {
    unsigned Major = 0;
    unsigned Minor = 0;
    std::string MountPoint;
    std::string FsType;
    std::string Source;
    std::string Root;      // the folder of the file system mounted here ("/" unless a bind mount of a subfolder)
    bool ReadOnly = false; // mounted read-only, or the file system itself is
};

std::vector<TMountEntry> ReadMountInfo(const std::string& path = "/proc/self/mountinfo");

// The first mount point of a block device, or empty.
std::string MountPointOf(dev_t device, const std::vector<TMountEntry>& mounts);
std::string MountPointOf(dev_t device, const std::string& mountInfoPath = "/proc/self/mountinfo");

// The whole disk a partition belongs to (the device itself when it is a disk).
dev_t DiskOf(dev_t device, const std::string& sysRoot = "/sys");

// Unmounts every file system mounted from the device or, for a whole disk,
// from any of its partitions, innermost mounts first: all of them, or none
// when one is in use. A device the running system is mounted from (/) is
// never touched. Throws EOSError when it cannot unmount them all.
void UnmountDevice(dev_t device, const std::string& devicePath);

} // namespace platform
