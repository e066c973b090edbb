// The drive table's side of the system on Linux: block devices from sysfs
// and mountinfo, and the disks that hold the running system.
#include "platform/DriveTable.h"

#include "platform/DirStream.h"
#include "platform/DriveVolume.h"
#include "platform/Mounts.h"
#include "platform/Sysfs.h"

#include <algorithm>
#include <fstream>
#include <set>
#include <sstream>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace platform {

namespace {

using detail::Trim;

// A sysfs attribute as text, empty when it cannot be read.
std::string SysText(const std::string& path)
{
    // ReadSysLine gives an optional, and an unreadable attribute becomes "" here. Callers can then
    // compare or parse text without checking, and ParseDevNumber and the device/type test simply
    // see no value.
    return Trim(ReadSysLine(path).value_or(""));
}

// The set of disks (dev_t) that hold the running system: /, /boot, active swap.
std::set<dev_t> SystemDisks(const TSystemPaths& paths)
{
    // Each device found is passed through DiskOf with SysRoot before it is inserted, so the set
    // holds DiskOf's answers. Several partitions of one disk collapse into a single entry.
    std::set<dev_t> disks;
    for (const auto& entry : ReadMountInfo(paths.MountInfo)) {
        // Major 0 belongs to mounts with no block device behind them (tmpfs, proc and the like),
        // which lie on no disk.
        if (entry.Major == 0)
            continue;
        // rfind(..., 0) == 0 is a prefix test: "/boot/efi" matches, while "/bootstrap" does not,
        // because the prefix carries the slash.
        if (entry.MountPoint == "/" || entry.MountPoint == "/boot" || entry.MountPoint.rfind("/boot/", 0) == 0)
            disks.insert(DiskOf(makedev(entry.Major, entry.Minor), paths.SysRoot));
    }
    // When the swaps file cannot be opened the stream is failed, both getline calls return false,
    // and only the disks found through the mounts are returned.
    std::ifstream swaps(paths.Swaps);
    std::string line;
    // The first line holds the column titles and is skipped.
    std::getline(swaps, line); // header
    while (std::getline(swaps, line)) {
        std::istringstream fields(line);
        std::string name, type;
        // Only entries of type "partition" name a block device; swap files and malformed lines are
        // skipped.
        if (!(fields >> name >> type) || type != "partition")
            continue;
        struct stat st {};
        // The swap name is a device path; st_rdev is the device number of the node it names.
        if (::stat(name.c_str(), &st) == 0 && S_ISBLK(st.st_mode))
            disks.insert(DiskOf(st.st_rdev, paths.SysRoot));
    }
    return disks;
}

// Reads mountinfo and swaps afresh on each call. A target that is not a block device, such as an
// image file, never holds the system.
bool HoldsSystem(const std::string& devicePath, const TSystemPaths& paths)
{
    struct stat st {};
    if (::stat(devicePath.c_str(), &st) != 0 || !S_ISBLK(st.st_mode))
        return false;
    return SystemDisks(paths).count(DiskOf(st.st_rdev, paths.SysRoot)) > 0;
}

} // namespace

bool detail::IsVolumeTarget(const std::string& target)
{
    struct stat st {};
    return ::stat(target.c_str(), &st) == 0 && S_ISBLK(st.st_mode);
}

// Leaves the drive untouched when its target cannot be stat'ed. A given mount point is kept, and
// otherwise one is looked up by device number.
void detail::DescribeVolume(TDriveInfo& drive, const TSystemPaths& paths)
{
    struct stat st {};
    if (::stat(drive.Target.c_str(), &st) != 0)
        return;
    if (drive.MountPoint.empty())
        drive.MountPoint = MountPointOf(st.st_rdev, paths.MountInfo);
    drive.HoldsSystem = HoldsSystem(drive.Target, paths);
    // A removable drive that holds the system is shown as fixed, the same rule LoadSystemDrives
    // applies when it chooses a type.
    if (drive.HoldsSystem && drive.Type == dtRemovable)
        drive.Type = dtFixed;
    const std::string sysDir = SysBlockDir(paths.SysRoot, st.st_rdev);
    // The size comes from the volume's own sysfs directory, while VolumeIdentity is given the
    // directory of the disk that holds it.
    drive.Identity = VolumeIdentity(drive.Target, st.st_rdev,
                                    SysBlockDir(paths.SysRoot, DiskOf(st.st_rdev, paths.SysRoot)),
                                    ReadSysNumber(sysDir + "/size").value_or(0) * kSysfsUnitBytes);
}

namespace {

// One volume found in sysfs. Name is its kernel name, Disk is the /sys/block entry it belongs to
// (equal to Name for an unpartitioned disk), and DevNode is its node under DevRoot.
struct TSysVolume {
    std::string Name;
    std::string Disk;
    std::string DevNode;
    dev_t Dev = 0;
    int64_t SizeBytes = 0;
};

// Entries are sorted with NaturalLess, so the order does not depend on the directory's own order.
// LoadSystemDrives hands out drive letters in this order.
std::vector<std::string> ListDir(const std::string& path)
{
    std::vector<std::string> names;
    auto dir = TDirStream::Open(path);
    TDirEntry entry;
    while (dir.Next(entry))
        names.push_back(entry.Name);
    std::sort(names.begin(), names.end(), NaturalLess);
    return names;
}

bool FileExists(const std::string& path)
{
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0;
}

std::string DevNodeOf(const std::string& sysDir, const std::string& name, const TSystemPaths& paths)
{
    const std::string devName = UeventDevName(sysDir);
    // The uevent DEVNAME is preferred, and the sysfs name serves when uevent gives none.
    return paths.DevRoot + "/" + (devName.empty() ? name : devName);
}

} // namespace

// Works in two passes. The first walks /sys/block and collects volumes: each partition of a
// partitioned disk, or else the disk itself. The second turns each volume into a TDriveInfo with
// mount point, system flag, identity, type and letter.
TDriveTable LoadSystemDrives(const TSystemPaths& paths)
{
    std::vector<TSysVolume> volumes;
    const std::string blockDir = paths.SysRoot + "/block";
    for (const std::string& disk : ListDir(blockDir)) {
        const std::string diskDir = blockDir + "/" + disk;
        const auto diskDev = ParseDevNumber(SysText(diskDir + "/dev"));
        if (!diskDev)
            continue;
        // An unbound loop device is no volume.
        if (disk.rfind("loop", 0) == 0 && !FileExists(diskDir + "/loop/backing_file"))
            continue;
        const bool removable = IsRemovableDisk(ReadSysLine(diskDir + "/removable"), disk);
        std::vector<TSysVolume> partitions;
        for (const std::string& child : ListDir(diskDir)) {
            const std::string childDir = diskDir + "/" + child;
            // Only a partition's directory has a "partition" attribute, so other children such as
            // queue or holders are skipped.
            if (!FileExists(childDir + "/partition"))
                continue;
            const auto dev = ParseDevNumber(SysText(childDir + "/dev"));
            if (!dev)
                continue;
            TSysVolume volume{child, disk, DevNodeOf(childDir, child, paths), *dev,
                              ReadSysNumber(childDir + "/size").value_or(0) * kSysfsUnitBytes};
            partitions.push_back(volume);
        }
        // A partitioned disk contributes only its partitions. The disk as a whole is reached
        // through WholeCardOf.
        if (!partitions.empty()) {
            volumes.insert(volumes.end(), partitions.begin(), partitions.end());
            continue;
        }
        const int64_t sizeBytes = ReadSysNumber(diskDir + "/size").value_or(0) * kSysfsUnitBytes;
        // An empty card reader stays (it is listed with 0 bytes); other empty disks are unused slots.
        if (sizeBytes == 0 && !removable)
            continue;
        // diskDev holds a value here, because the check after it was parsed skipped the disk
        // otherwise.
        volumes.push_back({disk, disk, DevNodeOf(diskDir, disk, paths), *diskDev, sizeBytes});
    }

    const auto mounts = ReadMountInfo(paths.MountInfo);
    const auto systemDisks = SystemDisks(paths);

    TDriveTable table;
    for (const auto& volume : volumes) {
        TDriveInfo drive;
        drive.Target = volume.DevNode;
        drive.KernelName = volume.Name;
        drive.MountPoint = MountPointOf(volume.Dev, mounts);
        const std::string diskDir = blockDir + "/" + volume.Disk;
        const auto diskDev = ParseDevNumber(SysText(diskDir + "/dev"));
        // The disk's own number is compared, so every volume of a disk that holds /, /boot or swap
        // is marked, and not just the partition that does.
        drive.HoldsSystem = diskDev && systemDisks.count(*diskDev) > 0;
        drive.Identity = VolumeIdentity(volume.DevNode, volume.Dev, diskDir, volume.SizeBytes);
        const bool removable = IsRemovableDisk(ReadSysLine(diskDir + "/removable"), volume.Disk);
        const bool optical = volume.Disk.rfind("sr", 0) == 0 || SysText(diskDir + "/device/type") == "5";
        // The order of tests matters. An optical drive stays a CD-ROM even when removable, ram and
        // zram disks are RAM disks, and removable is given only to drives that do not hold the
        // system.
        if (optical)
            drive.Type = dtCdrom;
        else if (volume.Disk.rfind("ram", 0) == 0 || volume.Disk.rfind("zram", 0) == 0)
            drive.Type = dtRamdisk;
        else if (removable && !drive.HoldsSystem)
            drive.Type = dtRemovable;
        else
            drive.Type = dtFixed;
        // Only the first volume mounted at / gets C; every other volume waits for the pass below.
        if (drive.MountPoint == "/" && !table.Find('C')) {
            drive.Letter = 'C';
            table.Drives.push_back(drive);
        } else {
            table.Drives.push_back(drive); // letter given below
        }
    }
    // Example: volumes sda1, sda2 (mounted at /) and sdb1 in this order give sda2 C, sda1 D and
    // sdb1 E. The sort below then lists C, D, E.
    char next = 'D';
    for (auto& drive : table.Drives) {
        if (drive.Letter != 0)
            continue;
        // Only D to Z remain after C, so at most 23 volumes get a letter here.
        if (next > 'Z')
            break;
        drive.Letter = next++;
    }
    // Volumes left without a letter because the letters ran out are dropped from the table.
    table.Drives.erase(std::remove_if(table.Drives.begin(), table.Drives.end(),
                                      [](const TDriveInfo& d) { return d.Letter == 0; }),
                       table.Drives.end());
    std::sort(table.Drives.begin(), table.Drives.end(),
              [](const TDriveInfo& a, const TDriveInfo& b) { return a.Letter < b.Letter; });
    return table;
}

namespace {

// The disk a block-device drive lies on, when the drive is one of its partitions.
std::optional<dev_t> PartitionedDiskOf(const TDriveInfo& drive, const TSystemPaths& paths)
{
    struct stat st {};
    // Virtual drives, missing targets and targets that are not block devices lie on no disk.
    if (drive.Virtual || ::stat(drive.Target.c_str(), &st) != 0 || !S_ISBLK(st.st_mode))
        return std::nullopt;
    const dev_t disk = DiskOf(st.st_rdev, paths.SysRoot);
    // When DiskOf answers with the device itself, the drive is a whole disk and not a partition,
    // so there is no disk to give.
    if (disk == st.st_rdev)
        return std::nullopt;
    return disk;
}

} // namespace

// Builds a drive for the whole disk under the partition named by letter. It takes the lowest
// letter among that disk's partitions in the table, holds the system if any of them does, and is
// fixed unless every partition is removable or unknown. It gives nothing for an unpartitioned
// disk, a virtual drive or a disk without DEVNAME.
std::optional<TDriveInfo> WholeCardOf(const TDriveTable& table, char letter, const TSystemPaths& paths)
{
    const TDriveInfo* named = table.Find(letter);
    if (!named)
        return std::nullopt;
    const auto disk = PartitionedDiskOf(*named, paths);
    if (!disk)
        return std::nullopt;
    const std::string diskDir = SysBlockDir(paths.SysRoot, *disk);
    TDriveInfo card;
    card.Type = dtRemovable;
    for (const TDriveInfo& drive : table.Drives) { // ordered by letter
        if (PartitionedDiskOf(drive, paths) != disk)
            continue;
        if (card.Letter == 0)
            card.Letter = drive.Letter;
        card.HoldsSystem = card.HoldsSystem || drive.HoldsSystem;
        if (drive.Type != dtRemovable && drive.Type != dtUnknown)
            card.Type = dtFixed;
    }
    const std::string devName = UeventDevName(diskDir);
    // DEVNAME may contain directories, and only its last component is the kernel name.
    card.KernelName = devName.empty() ? std::string() : devName.substr(devName.find_last_of('/') + 1);
    card.Target = devName.empty() ? std::string() : paths.DevRoot + "/" + devName;
    if (card.Target.empty())
        return std::nullopt;
    card.SizeBytes = ReadSysNumber(diskDir + "/size").value_or(0) * kSysfsUnitBytes;
    // Every partition in sysfs is counted, including those that got no letter.
    for (const std::string& child : ListDir(diskDir))
        if (FileExists(diskDir + "/" + child + "/partition"))
            ++card.Partitions;
    // Never the same as any volume's: a list keeps a whole card and its
    // first volume apart by it.
    card.Identity = "whole " + VolumeIdentity(card.Target, *disk, diskDir, card.SizeBytes);
    return card;
}

} // namespace platform
