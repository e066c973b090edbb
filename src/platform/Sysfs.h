#pragma once
// Reading the kernel's block device facts from sysfs, in one place. Every
// reader takes the path it reads, so tests point them at a fake tree.
#include <cstdint>
#include <optional>
#include <string>
#include <sys/types.h>

namespace platform {

// The first line of a sysfs attribute, without its line break; nullopt when
// it cannot be read.
std::optional<std::string> ReadSysLine(const std::string& path);
// A non-negative decimal attribute; nullopt when missing or malformed.
std::optional<int64_t> ReadSysNumber(const std::string& path);

// "8:17" as a device number.
std::optional<dev_t> ParseDevNumber(const std::string& text);

// The folder of a block device: sysRoot/dev/block/MAJ:MIN.
std::string SysBlockDir(const std::string& sysRoot, dev_t device);

// The device node name from the folder's uevent (DEVNAME=), such as "sdb1"
// or "mapper/x"; empty when it has none.
std::string UeventDevName(const std::string& sysDir);

// Is a disk removable media: its removable flag is "1", or it is an SD/MMC
// card (whose readers often report 0).
bool IsRemovableDisk(const std::optional<std::string>& removableFlag, const std::string& diskName);

// What tells one medium in one device from another, so a choice made from a
// list can be checked later: the device node, its number and the disk's
// sequence number, which the kernel raises for every new medium (a card put
// in, a loop device attached). Kernels before 5.15 have none; the size then
// stands in for it.
std::string VolumeIdentity(const std::string& devNode, dev_t device, const std::string& diskSysDir,
                           int64_t sizeBytes);

// Has the block device gone: its sysfs folder is no more (the device was
// unplugged), or it now holds no medium (a card pulled from its reader).
bool BlockDeviceGone(dev_t device, const std::string& sysRoot = "/sys");

// sysfs counts sizes and starts in 512-byte units whatever the sector size.
constexpr int64_t kSysfsUnitBytes = 512;

} // namespace platform
