#pragma once
// What the system tells about a volume without reading its data: the geometry
// of the disk it lives on and where it sits in that disk's partition table.
//
// Sizes, starts and numbers come from sysfs, which every user may read; the
// device is opened only for the geometry ioctls (and for its size when sysfs
// has no entry), and the partition table of the parent disk is probed with
// libblkid for the type byte and the boot flag. Virtual volumes of the drive
// table answer with fixed values, as a card with one FAT32 partition would.
// Ordinary files have neither: the queries fail for them.
#include "platform/DriveTable.h"

#include <cstdint>
#include <optional>
#include <string>

namespace platform {

// Media type values as the system reports them.
constexpr int32_t kMediaRemovable = 11;
constexpr int32_t kMediaFixed = 12;

struct TVolumeGeometry {
    int64_t Cylinders = 0;
    int32_t MediaType = 0;
    uint32_t TracksPerCylinder = 0;
    uint32_t SectorsPerTrack = 0;
    uint32_t BytesPerSector = 0;
};

struct TVolumePartition {
    int64_t StartBytes = 0;  // on its disk
    int64_t LengthBytes = 0;
    uint32_t HiddenSectors = 0; // sectors before the partition
    uint32_t Number = 0;        // 0 for a whole disk used as one volume
    uint8_t Type = 0;           // MBR type byte; 0 when not known
    bool Boot = false;
    bool Recognized = false;    // found in its disk's partition table
    bool Rewrite = false;
};

// Geometry given to volumes that have none of their own: the usual BIOS
// translation of 255 heads and 63 sectors per track.
constexpr uint32_t kDefaultHeads = 255;
constexpr uint32_t kDefaultSectorsPerTrack = 63;
constexpr uint32_t kDefaultSectorBytes = 512;

inline TVolumeGeometry VirtualVolumeGeometry(int64_t sizeBytes, bool fixed)
{
    TVolumeGeometry geometry;
    geometry.MediaType = fixed ? kMediaFixed : kMediaRemovable;
    geometry.TracksPerCylinder = kDefaultHeads;
    geometry.SectorsPerTrack = kDefaultSectorsPerTrack;
    geometry.BytesPerSector = kDefaultSectorBytes;
    geometry.Cylinders = sizeBytes / (int64_t{kDefaultHeads} * kDefaultSectorsPerTrack * kDefaultSectorBytes);
    return geometry;
}

// A virtual volume poses as a card holding one FAT32 (LBA) partition.
inline TVolumePartition VirtualVolumePartition(int64_t sizeBytes)
{
    TVolumePartition partition;
    partition.LengthBytes = sizeBytes;
    partition.Number = 1;
    partition.Type = 0x0C;
    partition.Recognized = true;
    return partition;
}

// The queries for a drive of the table. nullopt when the volume cannot be
// reached, has no medium, or is not a volume. They never throw.
std::optional<TVolumeGeometry> DriveGeometry(const TDriveInfo& drive, const TSystemPaths& paths = {});
std::optional<TVolumePartition> DrivePartition(const TDriveInfo& drive, const TSystemPaths& paths = {});

// The same for a Location: "\\.\X:" goes through the drive table, any other
// text names a block device, a file or nothing.
std::optional<TVolumeGeometry> LocationGeometry(const std::string& location);
std::optional<TVolumePartition> LocationPartition(const std::string& location);

// A block device known by its number. The disk is judged removable by sysfs
// unless the caller knows better (a drive table's type).
std::optional<TVolumeGeometry> BlockDeviceGeometry(dev_t device, const std::string& devicePath,
                                                   std::optional<bool> removable, const TSystemPaths& paths = {});
std::optional<TVolumePartition> BlockDevicePartition(dev_t device, const std::string& devicePath,
                                                     const TSystemPaths& paths = {});

} // namespace platform
