#include "platform/DriveTable.h"

#include "platform/DirStream.h"
#include "platform/Mounts.h"
#include "platform/OSError.h"
#include "platform/Sysfs.h"
#include "platform/Translation.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace platform {

const TDriveInfo* TDriveTable::Find(char letter) const
{
    const char upper = static_cast<char>(std::toupper(static_cast<unsigned char>(letter)));
    for (const auto& drive : Drives)
        if (drive.Letter == upper)
            return &drive;
    return nullptr;
}

bool NaturalLess(const std::string& a, const std::string& b)
{
    size_t i = 0, j = 0;
    while (i < a.size() && j < b.size()) {
        if (std::isdigit(static_cast<unsigned char>(a[i])) && std::isdigit(static_cast<unsigned char>(b[j]))) {
            size_t ei = i, ej = j;
            while (ei < a.size() && std::isdigit(static_cast<unsigned char>(a[ei]))) ++ei;
            while (ej < b.size() && std::isdigit(static_cast<unsigned char>(b[ej]))) ++ej;
            std::string na = a.substr(i, ei - i), nb = b.substr(j, ej - j);
            na.erase(0, std::min(na.find_first_not_of('0'), na.size()));
            nb.erase(0, std::min(nb.find_first_not_of('0'), nb.size()));
            if (na.size() != nb.size())
                return na.size() < nb.size();
            if (na != nb)
                return na < nb;
            i = ei;
            j = ej;
            continue;
        }
        if (a[i] != b[j])
            return a[i] < b[j];
        ++i;
        ++j;
    }
    return a.size() - i < b.size() - j;
}

std::optional<int64_t> ParseSize(const std::string& text)
{
    if (text.empty() || !std::isdigit(static_cast<unsigned char>(text[0])))
        return std::nullopt;
    size_t used = 0;
    unsigned long long value = 0;
    try {
        value = std::stoull(text, &used, 10);
    } catch (...) {
        return std::nullopt;
    }
    int shift = 0;
    const std::string suffix = text.substr(used);
    if (suffix.empty()) shift = 0;
    else if (suffix == "K" || suffix == "k") shift = 10;
    else if (suffix == "M" || suffix == "m") shift = 20;
    else if (suffix == "G" || suffix == "g") shift = 30;
    else if (suffix == "T" || suffix == "t") shift = 40;
    else return std::nullopt;
    if (value > (static_cast<unsigned long long>(INT64_MAX) >> shift))
        return std::nullopt;
    return static_cast<int64_t>(value << shift);
}

namespace {

std::string Trim(const std::string& text)
{
    const auto first = text.find_first_not_of(" \t\r\n");
    if (first == std::string::npos)
        return {};
    const auto last = text.find_last_not_of(" \t\r\n");
    return text.substr(first, last - first + 1);
}

std::vector<std::string> Split(const std::string& text, char separator)
{
    std::vector<std::string> parts;
    std::string part;
    std::istringstream in(text);
    while (std::getline(in, part, separator))
        parts.push_back(part);
    if (!text.empty() && text.back() == separator)
        parts.emplace_back();
    return parts;
}

std::optional<TDriveType> ParseDriveType(const std::string& name)
{
    static const std::map<std::string, TDriveType> kTypes = {
        {"removable", dtRemovable}, {"fixed", dtFixed}, {"cdrom", dtCdrom},
        {"remote", dtRemote}, {"ramdisk", dtRamdisk}, {"unknown", dtUnknown},
    };
    const auto it = kTypes.find(name);
    if (it == kTypes.end())
        return std::nullopt;
    return it->second;
}

// A sysfs attribute as text, empty when it cannot be read.
std::string SysText(const std::string& path)
{
    return Trim(ReadSysLine(path).value_or(""));
}

// The set of disks (dev_t) that hold the running system: /, /boot, active swap.
std::set<dev_t> SystemDisks(const TSystemPaths& paths)
{
    std::set<dev_t> disks;
    for (const auto& entry : ReadMountInfo(paths.MountInfo)) {
        if (entry.Major == 0)
            continue;
        if (entry.MountPoint == "/" || entry.MountPoint == "/boot" || entry.MountPoint.rfind("/boot/", 0) == 0)
            disks.insert(DiskOf(makedev(entry.Major, entry.Minor), paths.SysRoot));
    }
    std::ifstream swaps(paths.Swaps);
    std::string line;
    std::getline(swaps, line); // header
    while (std::getline(swaps, line)) {
        std::istringstream fields(line);
        std::string name, type;
        if (!(fields >> name >> type) || type != "partition")
            continue;
        struct stat st {};
        if (::stat(name.c_str(), &st) == 0 && S_ISBLK(st.st_mode))
            disks.insert(DiskOf(st.st_rdev, paths.SysRoot));
    }
    return disks;
}

bool HoldsSystem(const std::string& devicePath, const TSystemPaths& paths)
{
    struct stat st {};
    if (::stat(devicePath.c_str(), &st) != 0 || !S_ISBLK(st.st_mode))
        return false;
    return SystemDisks(paths).count(DiskOf(st.st_rdev, paths.SysRoot)) > 0;
}

} // namespace

TDriveTable ParseDriveSpec(const std::string& spec, const TSystemPaths& paths)
{
    TDriveTable table;
    for (const std::string& rawEntry : Split(spec, ';')) {
        const std::string entry = Trim(rawEntry);
        if (entry.empty())
            continue;
        auto fail = [&](const std::string& why) -> EDriveConfigError {
            return EDriveConfigError(TrFill("%1: entry \"%2\": %3", {kDrivesVariable, entry, why}));
        };
        const auto eq = entry.find('=');
        if (eq == std::string::npos)
            throw fail(Tr("expected LETTER=TARGET"));
        const std::string letterText = Trim(entry.substr(0, eq));
        if (letterText.size() != 1 || !std::isalpha(static_cast<unsigned char>(letterText[0])))
            throw fail(Tr("the drive letter must be one letter A to Z"));
        TDriveInfo drive;
        drive.Letter = static_cast<char>(std::toupper(static_cast<unsigned char>(letterText[0])));
        if (table.Find(drive.Letter))
            throw fail(TrFill("drive %1: is defined twice", {std::string(1, drive.Letter)}));

        const auto fields = Split(entry.substr(eq + 1), ',');
        drive.Target = fields.empty() ? std::string() : Trim(fields[0]);
        if (drive.Target.empty())
            throw fail(Tr("the target is empty"));
        drive.Type = dtRemovable;

        std::optional<int64_t> size, real;
        std::set<std::string> seen;
        for (size_t i = 1; i < fields.size(); ++i) {
            const std::string option = Trim(fields[i]);
            const auto optEq = option.find('=');
            if (optEq == std::string::npos)
                throw fail(TrFill("option \"%1\" is not key=value", {option}));
            const std::string key = Trim(option.substr(0, optEq));
            const std::string value = option.substr(optEq + 1);
            if (!seen.insert(key).second)
                throw fail(TrFill("option \"%1\" is given twice", {key}));
            if (key == "size" || key == "real") {
                const auto bytes = ParseSize(Trim(value));
                if (!bytes || *bytes <= 0)
                    throw fail(TrFill("option \"%1\" needs a size above 0 such as 512, 64M or 2G, not \"%2\"", {key, value}));
                (key == "size" ? size : real) = bytes;
            } else if (key == "fake") {
                if (value == "wrap") drive.Fake = TFakeMode::fmWrap;
                else if (value == "zeros") drive.Fake = TFakeMode::fmZeros;
                else throw fail(TrFill("option \"fake\" must be wrap or zeros, not \"%1\"", {value}));
            } else if (key == "label") {
                drive.Label = value;
            } else if (key == "type") {
                const auto type = ParseDriveType(Trim(value));
                if (!type)
                    throw fail(TrFill("option \"type\" must be removable, fixed, cdrom, remote, ramdisk or unknown, not \"%1\"", {value}));
                drive.Type = *type;
            } else if (key == "mount") {
                drive.MountPoint = Trim(value);
            } else {
                throw fail(TrFill("unknown option \"%1\"", {key}));
            }
        }

        struct stat st {};
        const bool exists = ::stat(drive.Target.c_str(), &st) == 0;
        if (exists && S_ISBLK(st.st_mode)) {
            if (size || real || seen.count("fake"))
                throw fail(Tr("size, real and fake apply to virtual volumes (regular files), not to block devices"));
            if (drive.MountPoint.empty())
                drive.MountPoint = MountPointOf(st.st_rdev, paths.MountInfo);
            drive.HoldsSystem = HoldsSystem(drive.Target, paths);
            if (drive.HoldsSystem && drive.Type == dtRemovable)
                drive.Type = dtFixed;
            const std::string sysDir = SysBlockDir(paths.SysRoot, st.st_rdev);
            drive.Identity = VolumeIdentity(drive.Target, st.st_rdev,
                                            SysBlockDir(paths.SysRoot, DiskOf(st.st_rdev, paths.SysRoot)),
                                            ReadSysNumber(sysDir + "/size").value_or(0) * kSysfsUnitBytes);
        } else if (exists && !S_ISREG(st.st_mode)) {
            throw fail(Tr("the target is neither a block device nor a regular file"));
        } else {
            if (!exists && !size)
                throw fail(Tr("the target does not exist (give size= to create a virtual volume)"));
            if (seen.count("fake") && !real)
                throw fail(Tr("fake= needs real="));
            drive.Virtual = true;
            drive.SizeBytes = size ? *size : static_cast<int64_t>(st.st_size);
            if (drive.SizeBytes <= 0)
                throw fail(Tr("the virtual volume is empty (give size=)"));
            if (real) {
                if (*real >= drive.SizeBytes)
                    throw fail(Tr("real= must be smaller than the size the volume claims"));
                drive.RealBytes = *real;
            }
            drive.Identity = "file " + drive.Target + " size " + std::to_string(drive.SizeBytes);
        }
        table.Drives.push_back(std::move(drive));
    }
    std::sort(table.Drives.begin(), table.Drives.end(),
              [](const TDriveInfo& a, const TDriveInfo& b) { return a.Letter < b.Letter; });
    return table;
}

namespace {

struct TSysVolume {
    std::string Name;
    std::string Disk;
    std::string DevNode;
    dev_t Dev = 0;
    int64_t SizeBytes = 0;
};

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
    return paths.DevRoot + "/" + (devName.empty() ? name : devName);
}

} // namespace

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
            if (!FileExists(childDir + "/partition"))
                continue;
            const auto dev = ParseDevNumber(SysText(childDir + "/dev"));
            if (!dev)
                continue;
            TSysVolume volume{child, disk, DevNodeOf(childDir, child, paths), *dev,
                              ReadSysNumber(childDir + "/size").value_or(0) * kSysfsUnitBytes};
            partitions.push_back(volume);
        }
        if (!partitions.empty()) {
            volumes.insert(volumes.end(), partitions.begin(), partitions.end());
            continue;
        }
        const int64_t sizeBytes = ReadSysNumber(diskDir + "/size").value_or(0) * kSysfsUnitBytes;
        // An empty card reader stays (it is listed with 0 bytes); other empty disks are unused slots.
        if (sizeBytes == 0 && !removable)
            continue;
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
        drive.HoldsSystem = diskDev && systemDisks.count(*diskDev) > 0;
        drive.Identity = VolumeIdentity(volume.DevNode, volume.Dev, diskDir, volume.SizeBytes);
        const bool removable = IsRemovableDisk(ReadSysLine(diskDir + "/removable"), volume.Disk);
        const bool optical = volume.Disk.rfind("sr", 0) == 0 || SysText(diskDir + "/device/type") == "5";
        if (optical)
            drive.Type = dtCdrom;
        else if (volume.Disk.rfind("ram", 0) == 0 || volume.Disk.rfind("zram", 0) == 0)
            drive.Type = dtRamdisk;
        else if (removable && !drive.HoldsSystem)
            drive.Type = dtRemovable;
        else
            drive.Type = dtFixed;
        if (drive.MountPoint == "/" && !table.Find('C')) {
            drive.Letter = 'C';
            table.Drives.push_back(drive);
        } else {
            table.Drives.push_back(drive); // letter given below
        }
    }
    char next = 'D';
    for (auto& drive : table.Drives) {
        if (drive.Letter != 0)
            continue;
        if (next > 'Z')
            break;
        drive.Letter = next++;
    }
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
    if (drive.Virtual || ::stat(drive.Target.c_str(), &st) != 0 || !S_ISBLK(st.st_mode))
        return std::nullopt;
    const dev_t disk = DiskOf(st.st_rdev, paths.SysRoot);
    if (disk == st.st_rdev)
        return std::nullopt;
    return disk;
}

} // namespace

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
    card.KernelName = devName.empty() ? std::string() : devName.substr(devName.find_last_of('/') + 1);
    card.Target = devName.empty() ? std::string() : paths.DevRoot + "/" + devName;
    if (card.Target.empty())
        return std::nullopt;
    card.SizeBytes = ReadSysNumber(diskDir + "/size").value_or(0) * kSysfsUnitBytes;
    for (const std::string& child : ListDir(diskDir))
        if (FileExists(diskDir + "/" + child + "/partition"))
            ++card.Partitions;
    // Never the same as any volume's: a list keeps a whole card and its
    // first volume apart by it.
    card.Identity = "whole " + VolumeIdentity(card.Target, *disk, diskDir, card.SizeBytes);
    return card;
}

TDriveTable LoadDriveTable()
{
    const char* spec = std::getenv(kDrivesVariable);
    if (spec)
        return ParseDriveSpec(spec);
    return LoadSystemDrives();
}

} // namespace platform
