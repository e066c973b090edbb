#include "platform/Mounts.h"

#include "platform/OSError.h"
#include "platform/Sysfs.h"
#include "platform/Translation.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace platform {

namespace {

// mountinfo escapes blanks, tabs, newlines and backslashes as \ooo.
std::string UnescapeMountField(const std::string& text)
{
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\\' && i + 3 < text.size()) {
            const std::string digits = text.substr(i + 1, 3);
            if (digits.size() == 3 && std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '7'; })) {
                out += static_cast<char>(std::stoi(digits, nullptr, 8));
                i += 3;
                continue;
            }
        }
        out += text[i];
    }
    return out;
}

bool HasOption(const std::string& options, const std::string& option)
{
    std::istringstream list(options);
    std::string item;
    while (std::getline(list, item, ','))
        if (item == option)
            return true;
    return false;
}

} // namespace

std::vector<TMountEntry> ReadMountInfo(const std::string& path)
{
    std::vector<TMountEntry> entries;
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        std::string id, parent, majMin, root, mountPoint, options, field;
        if (!(fields >> id >> parent >> majMin >> root >> mountPoint >> options))
            continue;
        // Optional fields run up to a lone "-".
        while (fields >> field && field != "-") {
        }
        TMountEntry entry;
        try {
            entry.MountId = std::stoi(id);
            entry.ParentId = std::stoi(parent);
        } catch (const std::exception&) {
            continue;
        }
        std::string superOptions;
        fields >> entry.FsType >> entry.Source >> superOptions;
        entry.ReadOnly = HasOption(options, "ro") || HasOption(superOptions, "ro");
        const auto colon = majMin.find(':');
        if (colon == std::string::npos)
            continue;
        entry.Major = static_cast<unsigned>(std::stoul(majMin.substr(0, colon)));
        entry.Minor = static_cast<unsigned>(std::stoul(majMin.substr(colon + 1)));
        entry.MountPoint = UnescapeMountField(mountPoint);
        entry.Source = UnescapeMountField(entry.Source);
        entry.Root = UnescapeMountField(root);
        entries.push_back(std::move(entry));
    }
    return entries;
}

std::optional<int> MountIdAt(const std::string& path)
{
    struct statx info {};
    if (path.empty() || ::statx(AT_FDCWD, path.c_str(), AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT, STATX_MNT_ID, &info) != 0 ||
        !(info.stx_mask & STATX_MNT_ID))
        return std::nullopt;
    return static_cast<int>(info.stx_mnt_id);
}

bool MountIsReachable(const TMountEntry& entry)
{
    return MountIdAt(entry.MountPoint) == entry.MountId;
}

std::string MountPointOf(dev_t device, const std::vector<TMountEntry>& mounts)
{
    for (const auto& entry : mounts)
        if (makedev(entry.Major, entry.Minor) == device)
            return entry.MountPoint;
    return {};
}

std::string MountPointOf(dev_t device, const std::string& mountInfoPath)
{
    return MountPointOf(device, ReadMountInfo(mountInfoPath));
}

dev_t DiskOf(dev_t device, const std::string& sysRoot)
{
    const std::string base = SysBlockDir(sysRoot, device);
    struct stat st {};
    if (::stat((base + "/partition").c_str(), &st) != 0)
        return device;
    // A partition's sysfs folder sits inside its disk's folder.
    return ParseDevNumber(ReadSysLine(base + "/../dev").value_or("")).value_or(device);
}

namespace {

std::vector<TMountEntry> MountsOfDevice(dev_t device)
{
    std::vector<TMountEntry> found;
    for (const auto& entry : ReadMountInfo()) {
        if (entry.Major == 0)
            continue; // virtual file systems
        const dev_t mounted = makedev(entry.Major, entry.Minor);
        if (mounted == device || DiskOf(mounted) == device)
            found.push_back(entry);
    }
    return found;
}

} // namespace

void UnmountDevice(dev_t device, const std::string& devicePath)
{
    auto mounts = MountsOfDevice(device);
    // mountinfo lists parents before children; undo them in reverse.
    std::reverse(mounts.begin(), mounts.end());
    for (const auto& entry : mounts)
        if (entry.MountPoint == "/")
            throw EOSError(EBUSY, Tr("The running system is mounted from"), devicePath);
    // umount2 takes a path, and a covered mount point leads to the file
    // system on top. A mount covered only by another mount of this device
    // is reached once that one (later in mountinfo, so earlier here) is gone.
    for (const auto& entry : mounts) {
        const auto reached = MountIdAt(entry.MountPoint);
        const bool ours = std::any_of(mounts.begin(), mounts.end(),
                                      [&](const TMountEntry& other) { return reached == other.MountId; });
        if (!ours)
            throw EMountCovered(EBUSY, TrFill("Another file system is mounted over %1, a mount of", {entry.MountPoint}),
                                devicePath);
    }
    // Either every mount goes or none is touched: marking a mount expired
    // fails with EBUSY while it is in use and changes nothing else, so all
    // are marked before the first is unmounted.
    for (const auto& entry : mounts) {
        if (::umount2(entry.MountPoint.c_str(), MNT_EXPIRE) == 0 || errno == EAGAIN || errno == EINVAL ||
            errno == ENOENT)
            continue;
        throw EOSError(errno, TrFill("Cannot unmount %1 of", {entry.MountPoint}), devicePath);
    }
    for (const auto& entry : mounts) {
        if (::umount2(entry.MountPoint.c_str(), 0) != 0 && errno != EINVAL && errno != ENOENT)
            throw EOSError(errno, TrFill("Cannot unmount %1 of", {entry.MountPoint}), devicePath);
    }
}

} // namespace platform
