/*
 * Answers geometry and partition queries for block devices, drive-table drives and location
 * strings. Each query first gathers TBlockFacts through FactsOf, which reads sysfs and asks the
 * device itself only when sysfs has no folder for it. Geometry then adds the device's own ioctls,
 * and partition data adds a libblkid read of the parent disk's table. The public functions differ
 * in how they reach a device number and path: QueryDrive through a drive's Target, QueryLocation
 * through the drive table or a stat of the path. Each runs inside Quietly, so a thrown
 * std::exception arrives as nullopt.
 */
#include "platform/VolumeInfo.h"

#include "platform/Fd.h"
#include "platform/File.h"
#include "platform/Sysfs.h"

#include <blkid/blkid.h>
#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <linux/fs.h>
#include <linux/hdreg.h>
#include <memory>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace platform {

namespace {

// What sysfs says about a block device, or what the device says when sysfs
// has no entry for it.
struct TBlockFacts {
    int64_t VolumeBytes = 0;
    int64_t DiskBytes = 0;
    // Offset of a partition on its disk; 0 for a whole disk or a device sized by ioctl.
    int64_t StartBytes = 0;
    bool IsPartition = false;
    uint32_t Number = 0;
    uint32_t SectorBytes = kDefaultSectorBytes;
    bool Removable = false;
    std::string DiskNode; // empty when unknown
};

TFd OpenForQuery(const std::string& devicePath)
{
    // Only ioctls follow, so read-only access suffices. An interrupted open is retried, and a
    // failed one yields a TFd holding -1.
    int fd;
    do {
        fd = ::open(devicePath.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    } while (fd < 0 && errno == EINTR);
    return TFd(fd);
}

// Without sysfs, size and sector size come from ioctls, and the device counts as a whole disk
// starting at 0. A failed size ioctl or a size of 0 gives no answer.
std::optional<TBlockFacts> FactsFromDevice(const std::string& devicePath)
{
    const TFd fd = OpenForQuery(devicePath);
    if (fd.Get() < 0)
        return std::nullopt;
    uint64_t bytes = 0;
    if (::ioctl(fd.Get(), BLKGETSIZE64, &bytes) != 0 || bytes == 0)
        return std::nullopt;
    TBlockFacts facts;
    facts.VolumeBytes = facts.DiskBytes = static_cast<int64_t>(bytes);
    int sectorBytes = 0;
    if (::ioctl(fd.Get(), BLKSSZGET, &sectorBytes) == 0 && sectorBytes > 0)
        facts.SectorBytes = static_cast<uint32_t>(sectorBytes);
    return facts;
}

std::optional<TBlockFacts> FactsOf(dev_t device, const std::string& devicePath, const TSystemPaths& paths)
{
    const std::string dir = SysBlockDir(paths.SysRoot, device);
    const auto sizeUnits = ReadSysNumber(dir + "/size");
    if (!sizeUnits) {
        struct stat st {};
        // Only a missing folder leads to opening the device; a present folder without a readable
        // size ends the query.
        if (::stat(dir.c_str(), &st) == 0)
            return std::nullopt; // sysfs knows the device but cannot size it
        return FactsFromDevice(devicePath);
    }
    // A card reader without a card, an optical drive without a disc and a
    // detached loop device all read 0 here.
    if (*sizeUnits == 0)
        return std::nullopt;

    TBlockFacts facts;
    facts.VolumeBytes = *sizeUnits * kSysfsUnitBytes;
    std::string diskDir = dir;
    // Only a partition has a partition file; its start is in the same sysfs units as size.
    if (const auto number = ReadSysNumber(dir + "/partition")) {
        facts.IsPartition = true;
        facts.Number = static_cast<uint32_t>(*number);
        facts.StartBytes = ReadSysNumber(dir + "/start").value_or(0) * kSysfsUnitBytes;
        // A partition's folder sits inside its disk's folder.
        diskDir = dir + "/..";
    }
    // For a partition this reads the parent disk's size, falling back to the volume's own size
    // when that read fails.
    facts.DiskBytes = ReadSysNumber(diskDir + "/size").value_or(*sizeUnits) * kSysfsUnitBytes;
    // Sector size, removability and node name are all read from the disk, so a partition reports
    // those of its disk.
    const auto sectorBytes = ReadSysNumber(diskDir + "/queue/logical_block_size");
    if (sectorBytes && *sectorBytes > 0)
        facts.SectorBytes = static_cast<uint32_t>(*sectorBytes);
    const std::string diskName = UeventDevName(diskDir);
    facts.Removable = IsRemovableDisk(ReadSysLine(diskDir + "/removable"), diskName);
    // DiskNode stays empty when the disk's name is unknown, which makes ReadPartitionEntry return
    // at once.
    if (!diskName.empty())
        facts.DiskNode = paths.DevRoot + "/" + diskName;
    return facts;
}

// The type byte and boot flag of partition `number` from the disk's own
// table. Needs read access to the disk, which ordinary users rarely have;
// the partition then stays unrecognised with type 0.
void ReadPartitionEntry(const std::string& diskNode, uint32_t number, TVolumePartition& partition)
{
    if (diskNode.empty())
        return;
    std::unique_ptr<blkid_struct_probe, decltype(&blkid_free_probe)> probe(
        blkid_new_probe_from_filename(diskNode.c_str()), &blkid_free_probe);
    if (!probe)
        return;
    blkid_probe_enable_partitions(probe.get(), 1);
    blkid_partlist list = blkid_probe_get_partitions(probe.get());
    if (!list)
        return;
    blkid_partition entry = blkid_partlist_get_partition_by_partno(list, static_cast<int>(number));
    if (!entry)
        return;
    // Recognized is set before the scheme is checked, so a partition in a GPT table counts as
    // recognised while keeping Type 0 and Boot false.
    partition.Recognized = true;
    const blkid_parttable table = blkid_partition_get_table(entry);
    const char* scheme = table ? blkid_parttable_get_type(table) : nullptr;
    // Only an MBR entry has a type byte and a boot indicator; GPT keeps
    // GUIDs and attribute bits instead.
    if (scheme && std::string(scheme) == "dos") {
        partition.Type = static_cast<uint8_t>(blkid_partition_get_type(entry));
        partition.Boot = (blkid_partition_get_flags(entry) & 0x80) != 0;
    }
}

// Queries answer nullopt rather than raise; a failure deep inside (an
// allocation, a malformed drive table) is one more way of not knowing.
template <typename TAnswer, typename TQuery>
std::optional<TAnswer> Quietly(TQuery query)
{
    // Only std::exception is caught; anything else thrown still escapes.
    try {
        return query();
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

// A drive of the table: a virtual volume (whose backing file may not exist
// before its first write), else the block device it names.
template <typename TAnswer, typename TVirtualQuery, typename TBlockQuery>
std::optional<TAnswer> QueryDrive(const TDriveInfo& drive, TVirtualQuery virtualQuery, TBlockQuery blockQuery)
{
    if (drive.Virtual)
        return virtualQuery();
    // A target that is missing or not a block device gives nullopt; its device number is what
    // FactsOf looks up in sysfs.
    struct stat st {};
    if (::stat(drive.Target.c_str(), &st) != 0 || !S_ISBLK(st.st_mode))
        return std::nullopt;
    return blockQuery(st.st_rdev);
}

// Fixed disks and RAM disks count as not removable; every other drive type counts as removable.
bool TypeIsFixed(TDriveType type)
{
    return type == dtFixed || type == dtRamdisk;
}

template <typename TAnswer, typename TDriveQuery, typename TBlockQuery>
std::optional<TAnswer> QueryLocation(const std::string& location, TDriveQuery driveQuery, TBlockQuery blockQuery)
{
    // Drive paths are resolved by loading the drive table again on every call; other paths are
    // stat'ed and opened as given.
    if (IsDevicePath(location) || IsWholeCardPath(location)) {
        const auto drive = DriveOfDevicePath(LoadDriveTable(), location);
        if (!drive)
            return std::nullopt;
        return driveQuery(*drive);
    }
    struct stat st {};
    if (::stat(location.c_str(), &st) != 0 || !S_ISBLK(st.st_mode))
        return std::nullopt; // ordinary files and missing paths have no geometry or partition
    return blockQuery(st.st_rdev, location);
}

std::optional<TVolumeGeometry> GeometryOfBlockDevice(dev_t device, const std::string& devicePath,
                                                     std::optional<bool> removable, const TSystemPaths& paths)
{
    const auto facts = FactsOf(device, devicePath, paths);
    if (!facts)
        return std::nullopt;
    // The defaults stay when the device cannot be opened or reports no usable geometry; a sector
    // size from the ioctl replaces sysfs's.
    uint32_t heads = kDefaultHeads, sectorsPerTrack = kDefaultSectorsPerTrack, sectorBytes = facts->SectorBytes;
    const TFd fd = OpenForQuery(devicePath);
    if (fd.IsOpen()) {
        int logical = 0;
        if (::ioctl(fd.Get(), BLKSSZGET, &logical) == 0 && logical > 0)
            sectorBytes = static_cast<uint32_t>(logical);
        hd_geometry geo {};
        if (::ioctl(fd.Get(), HDIO_GETGEO, &geo) == 0 && geo.heads > 0 && geo.sectors > 0) {
            heads = geo.heads;
            sectorsPerTrack = geo.sectors;
        }
    } else if (errno != EACCES && errno != EPERM) {
        return std::nullopt; // gone, or no medium
    }
    TVolumeGeometry geometry;
    // A caller's removability overrides the sysfs flag.
    geometry.MediaType = removable.value_or(facts->Removable) ? kMediaRemovable : kMediaFixed;
    geometry.TracksPerCylinder = heads;
    geometry.SectorsPerTrack = sectorsPerTrack;
    geometry.BytesPerSector = sectorBytes;
    // The kernel's cylinder count is 16 bits wide; the disk's size is not.
    geometry.Cylinders = facts->DiskBytes / (int64_t{heads} * sectorsPerTrack * sectorBytes);
    return geometry;
}

std::optional<TVolumePartition> PartitionOfBlockDevice(dev_t device, const std::string& devicePath,
                                                       const TSystemPaths& paths)
{
    const auto facts = FactsOf(device, devicePath, paths);
    if (!facts)
        return std::nullopt;
    TVolumePartition partition;
    partition.StartBytes = facts->StartBytes;
    partition.LengthBytes = facts->VolumeBytes;
    // Counted in the disk's logical sectors: a partition starting at 1,048,576 bytes with 512-byte
    // sectors gets 2048. A whole disk gets 0.
    partition.HiddenSectors = static_cast<uint32_t>(facts->StartBytes / facts->SectorBytes);
    partition.Number = facts->Number;
    // A whole disk keeps Number 0, has no table entry and stays unrecognised.
    if (facts->IsPartition)
        ReadPartitionEntry(facts->DiskNode, facts->Number, partition);
    return partition;
}

std::optional<TVolumeGeometry> GeometryOfDrive(const TDriveInfo& drive, const TSystemPaths& paths)
{
    // For a block device the drive table's type, not sysfs, decides removability.
    return QueryDrive<TVolumeGeometry>(
        drive, [&] { return VirtualVolumeGeometry(drive.SizeBytes, TypeIsFixed(drive.Type)); },
        [&](dev_t device) { return GeometryOfBlockDevice(device, drive.Target, !TypeIsFixed(drive.Type), paths); });
}

std::optional<TVolumePartition> PartitionOfDrive(const TDriveInfo& drive, const TSystemPaths& paths)
{
    return QueryDrive<TVolumePartition>(
        drive, [&] { return VirtualVolumePartition(drive.SizeBytes); },
        [&](dev_t device) { return PartitionOfBlockDevice(device, drive.Target, paths); });
}

} // namespace

std::optional<TVolumeGeometry> BlockDeviceGeometry(dev_t device, const std::string& devicePath,
                                                   std::optional<bool> removable, const TSystemPaths& paths)
{
    return Quietly<TVolumeGeometry>([&] { return GeometryOfBlockDevice(device, devicePath, removable, paths); });
}

std::optional<TVolumePartition> BlockDevicePartition(dev_t device, const std::string& devicePath,
                                                     const TSystemPaths& paths)
{
    return Quietly<TVolumePartition>([&] { return PartitionOfBlockDevice(device, devicePath, paths); });
}

std::optional<TVolumeGeometry> DriveGeometry(const TDriveInfo& drive, const TSystemPaths& paths)
{
    return Quietly<TVolumeGeometry>([&] { return GeometryOfDrive(drive, paths); });
}

std::optional<TVolumePartition> DrivePartition(const TDriveInfo& drive, const TSystemPaths& paths)
{
    return Quietly<TVolumePartition>([&] { return PartitionOfDrive(drive, paths); });
}

// The lambdas pass a default TSystemPaths, and removability comes from sysfs alone.
std::optional<TVolumeGeometry> LocationGeometry(const std::string& location)
{
    return Quietly<TVolumeGeometry>([&] {
        return QueryLocation<TVolumeGeometry>(
            location, [](const TDriveInfo& drive) { return GeometryOfDrive(drive, {}); },
            [](dev_t device, const std::string& path) {
                return GeometryOfBlockDevice(device, path, std::nullopt, {});
            });
    });
}

std::optional<TVolumePartition> LocationPartition(const std::string& location)
{
    return Quietly<TVolumePartition>([&] {
        return QueryLocation<TVolumePartition>(
            location, [](const TDriveInfo& drive) { return PartitionOfDrive(drive, {}); },
            [](dev_t device, const std::string& path) { return PartitionOfBlockDevice(device, path, {}); });
    });
}

} // namespace platform
