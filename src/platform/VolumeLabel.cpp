/*
 * Finds a drive's volume label, trying the cheaper sources first. It uses a label stored in the
 * drive table, then udev's by-label links matched by device number. Last comes a libblkid probe of
 * the superblock, which needs read access to the device.
 */
#include "platform/VolumeLabel.h"

#include "platform/DirStream.h"

#include <blkid/blkid.h>
#include <climits>
#include <cstdlib>
#include <memory>
#include <sys/stat.h>

namespace platform {

namespace {

// udev writes unsafe characters of a label as \xNN.
std::string DecodeUdevName(const std::string& name)
{
    std::string out;
    for (size_t i = 0; i < name.size(); ++i) {
        // A backslash, an 'x' and two characters that strtol consumes whole as hex become one
        // byte; anything else is copied unchanged.
        if (name[i] == '\\' && i + 3 < name.size() && name[i + 1] == 'x') {
            const std::string hex = name.substr(i + 2, 2);
            char* end = nullptr;
            const long value = std::strtol(hex.c_str(), &end, 16);
            if (end == hex.c_str() + 2) {
                out += static_cast<char>(value);
                i += 3;
                continue;
            }
        }
        out += name[i];
    }
    return out;
}

std::string LabelFromLinks(dev_t device, const std::string& byLabelDir)
{
    auto dir = TDirStream::Open(byLabelDir);
    TDirEntry entry;
    while (dir.Next(entry)) {
        struct stat st {};
        // stat follows the link, so the node it points to is compared by device number; the first
        // match wins.
        if (::stat((byLabelDir + "/" + entry.Name).c_str(), &st) == 0 && S_ISBLK(st.st_mode) && st.st_rdev == device)
            return DecodeUdevName(entry.Name);
    }
    return {};
}

std::string LabelFromProbe(const std::string& devicePath)
{
    std::unique_ptr<blkid_struct_probe, decltype(&blkid_free_probe)> probe(
        blkid_new_probe_from_filename(devicePath.c_str()), &blkid_free_probe);
    if (!probe)
        return {};
    blkid_probe_enable_superblocks(probe.get(), 1);
    blkid_probe_set_superblocks_flags(probe.get(), BLKID_SUBLKS_LABEL);
    // Any nonzero result, such as no file system or more than one candidate, leaves the label
    // empty.
    if (blkid_do_safeprobe(probe.get()) != 0)
        return {};
    const char* value = nullptr;
    if (blkid_probe_lookup_value(probe.get(), "LABEL", &value, nullptr) != 0 || !value)
        return {};
    return value;
}

} // namespace

std::string VolumeLabelOf(const TDriveInfo& drive, const std::string& byLabelDir)
{
    if (drive.Label)
        return *drive.Label;
    if (drive.Virtual)
        return LabelFromProbe(drive.Target); // an image holding a file system has a label too
    struct stat st {};
    // A target that is not a block device has no label.
    if (::stat(drive.Target.c_str(), &st) != 0 || !S_ISBLK(st.st_mode))
        return {};
    std::string label = LabelFromLinks(st.st_rdev, byLabelDir);
    if (label.empty())
        label = LabelFromProbe(drive.Target);
    return label;
}

} // namespace platform
