#include "storage/DriveList.h"

#include "platform/VolumeInfo.h"
#include "platform/VolumeLabel.h"
#include "storage/Formatting.h"

std::string DriveListItemText(char letter, uint64_t sizeBytes, const std::string& label)
{
    static const std::vector<std::string> kUnits = {"bytes", "KB", "MB", "GB", "TB"};
    std::string item = std::string(1, letter) + ":" + " [" + FormatWithUnitsUnsigned(sizeBytes, kUnits, 1024, 0) + "]";
    if (!label.empty())
        item += " " + label;
    return item;
}

std::string DriveListItem(const platform::TDriveInfo& drive)
{
    std::string label;
    try {
        label = platform::VolumeLabelOf(drive);
    } catch (...) {
        // an unreadable label is no label
    }
    const auto partition = platform::DrivePartition(drive);
    const uint64_t sizeBytes = partition ? static_cast<uint64_t>(partition->LengthBytes) : 0;
    return DriveListItemText(drive.Letter, sizeBytes, label);
}

bool IsListedDrive(const platform::TDriveInfo& drive)
{
    if (drive.Letter < 'C' || drive.Letter > 'Z')
        return false;
    if (drive.Type != platform::dtRemovable && drive.Type != platform::dtUnknown)
        return false;
    // Whatever type it was given, the disk of the running system is never offered for overwriting.
    return !drive.HoldsSystem;
}

std::vector<std::string> RemovableDriveListItems(const platform::TDriveTable& table)
{
    std::vector<std::string> items;
    for (char letter = 'C'; letter <= 'Z'; ++letter) {
        const platform::TDriveInfo* drive = table.Find(letter);
        if (drive && IsListedDrive(*drive))
            items.push_back(DriveListItem(*drive));
    }
    return items;
}

std::vector<std::string> RemovableDriveListItems()
{
    try {
        return RemovableDriveListItems(platform::LoadDriveTable());
    } catch (...) {
        return {};
    }
}

char DriveLetterOfItem(const std::string& item)
{
    return item.empty() ? '\0' : item[0];
}
