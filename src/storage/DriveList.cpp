#include "storage/DriveList.h"

#include "platform/Translation.h"
#include "platform/VolumeInfo.h"
#include "platform/VolumeLabel.h"
#include "storage/Formatting.h"

std::string DriveListItemText(char letter, uint64_t sizeBytes, const std::string& label)
{
    const std::vector<std::string> kUnits = {Tr("bytes"), Tr("KB"), Tr("MB"), Tr("GB"), Tr("TB")};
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

std::vector<TDriveListEntry> RemovableDriveListEntries(const platform::TDriveTable& table)
{
    std::vector<TDriveListEntry> entries;
    for (char letter = 'C'; letter <= 'Z'; ++letter) {
        const platform::TDriveInfo* drive = table.Find(letter);
        if (drive && IsListedDrive(*drive))
            entries.push_back({DriveListItem(*drive), drive->Identity});
    }
    return entries;
}

std::vector<TDriveListEntry> RemovableDriveListEntries()
{
    try {
        return RemovableDriveListEntries(platform::LoadDriveTable());
    } catch (...) {
        return {};
    }
}

std::optional<TDriveChoice> ListedDriveChoice(char letter)
{
    try {
        const platform::TDriveTable table = platform::LoadDriveTable();
        if (const platform::TDriveInfo* drive = table.Find(letter); drive && IsListedDrive(*drive))
            return TDriveChoice{drive->Letter, drive->Identity};
    } catch (...) {
        // no table, no drive
    }
    return std::nullopt;
}

std::vector<std::string> RemovableDriveListItems(const platform::TDriveTable& table)
{
    std::vector<std::string> items;
    for (auto& entry : RemovableDriveListEntries(table))
        items.push_back(std::move(entry.Text));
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

std::optional<std::string> DriveChoiceProblem(const TDriveChoice& choice, const platform::TDriveTable& table)
{
    const platform::TDriveInfo* drive = table.Find(choice.Letter);
    if (drive && drive->Identity == choice.Identity)
        return std::nullopt;
    return SubstituteParams(Tr("The selected drive %1: is no longer there: it was removed or replaced after it was "
                               "chosen.\r\n\r\nNothing has been written. Please check the drive and select it again."),
                            {choice.Letter});
}

std::optional<std::string> DriveChoiceProblem(const TDriveChoice& choice)
{
    try {
        return DriveChoiceProblem(choice, platform::LoadDriveTable());
    } catch (...) {
        return DriveChoiceProblem(choice, platform::TDriveTable{});
    }
}

char DriveLetterOfItem(const std::string& item)
{
    return item.empty() ? '\0' : item[0];
}
