/*
 * Builds Device path texts from drive letters and answers two questions about a location, its
 * volume label and its size. Either answer falls back to empty or zero when anything throws.
 */
#include "storage/Locations.h"

#include "platform/DriveTable.h"
#include "platform/File.h"
#include "platform/VolumeLabel.h"

#include <cctype>
#include <sys/stat.h>

std::string DevicePathOf(char letter)
{
    return std::string("\\\\.\\") + letter + ":";
}

std::string DriveDevicePath(char letter)
{
    // The cast to unsigned char keeps toupper defined for chars with the high bit set.
    return DevicePathOf(static_cast<char>(std::toupper(static_cast<unsigned char>(letter))));
}

std::string WholeCardDevicePath(char letter)
{
    return DriveDevicePath(letter) + "+";
}

std::string GetVolumeLabel(char letter)
{
    try {
        const auto table = platform::LoadDriveTable();
        const auto* drive = table.Find(letter);
        // A letter missing from the drive table gives an empty label, just as a thrown error does.
        return drive ? platform::VolumeLabelOf(*drive) : std::string();
    } catch (...) {
        return {};
    }
}

uint64_t FileSizeOfPath(const std::string& path)
{
    // Opening a pipe would wait for its writer; it has no size anyway.
    struct stat st {};
    // Device paths skip stat. For other paths a failed stat still falls through to the open
    // attempt, and only an existing entry that is neither a regular file nor a block device is
    // refused without opening.
    if (!platform::IsDevicePath(path) && ::stat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode) && !S_ISBLK(st.st_mode))
        return 0;
    try {
        auto file = platform::TFile::Open(path, platform::TAccess::acRead,
                                          platform::shRead | platform::shWrite | platform::shDelete,
                                          platform::TDisposition::dpOpenExisting, platform::ffRandomAccess);
        const int64_t size = file.Size();
        // A negative size from the platform is reported as 0.
        return size < 0 ? 0 : static_cast<uint64_t>(size);
    } catch (...) {
        return 0;
    }
}
