/*
 * Builds the drive list the dialogs offer from the drive table, and checks a user's choice against
 * the table again before use. Listed drives are the C to Z volumes of removable or unknown type
 * that hold no part of the running system. A whole-card item follows the last listed volume of its
 * card. Each entry carries its drive's identity, so a choice made by letter can later be confirmed
 * to name the same medium. Most calls that load the table turn a load failure into an empty or
 * absent result, but DriveChoiceProblem checks against an empty table instead, so the choice is
 * reported as gone.
 */
#include "storage/DriveList.h"

#include "platform/Translation.h"
#include "platform/VolumeInfo.h"
#include "platform/VolumeLabel.h"
#include "storage/Formatting.h"
#include "storage/Locations.h"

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
    // The listed size is the partition length, not drive.SizeBytes.
    const auto partition = platform::DrivePartition(drive);
    const uint64_t sizeBytes = partition ? static_cast<uint64_t>(partition->LengthBytes) : 0;
    return DriveListItemText(drive.Letter, sizeBytes, label);
}

bool IsListedDrive(const platform::TDriveInfo& drive)
{
    // The letters A and B are never listed, whatever their type.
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
    // A whole card follows the last of its listed volumes.
    std::vector<std::optional<platform::TDriveInfo>> cardAfter;
    for (char letter = 'C'; letter <= 'Z'; ++letter) {
        const platform::TDriveInfo* drive = table.Find(letter);
        if (!drive || !IsListedDrive(*drive))
            continue;
        entries.push_back({DriveListItem(*drive), drive->Identity});
        auto card = platform::WholeCardOf(table, letter);
        // A card that is itself not listed, such as one holding the system, gives no whole-card
        // item.
        if (card && !IsListedDrive(*card))
            card.reset();
        for (auto& earlier : cardAfter)
            if (card && earlier && earlier->Identity == card->Identity)
                earlier.reset();
        cardAfter.push_back(std::move(card));
    }
    // Walking from the end keeps the indices right, because inserting at i+1 never moves the
    // entries before it.
    for (size_t i = cardAfter.size(); i-- > 0;)
        if (const auto& card = cardAfter[i])
            entries.insert(entries.begin() + static_cast<std::ptrdiff_t>(i + 1),
                           {WholeCardItemText(card->Letter, static_cast<uint64_t>(card->SizeBytes), card->Partitions),
                            card->Identity});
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
        // A letter whose drive exists but is not listed gives nullopt, just as a missing one does.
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
    // A whole card is matched by the identity of its card and a volume by the identity of the
    // drive its letter names now. A missing drive or a changed identity falls through to the
    // message.
    if (choice.WholeCard) {
        if (const auto card = platform::WholeCardOf(table, choice.Letter); card && card->Identity == choice.Identity)
            return std::nullopt;
    } else if (const platform::TDriveInfo* drive = table.Find(choice.Letter); drive && drive->Identity == choice.Identity)
        return std::nullopt;
    return SubstituteParams(Tr("The selected drive %1 is no longer there: it was removed or replaced after it was "
                               "chosen.\r\n\r\nNothing has been written. Please check the drive and select it again."),
                            {DriveNameOf(choice)});
}

std::optional<std::string> DriveChoiceProblem(const TDriveChoice& choice)
{
    try {
        return DriveChoiceProblem(choice, platform::LoadDriveTable());
    } catch (...) {
        // With no table, no drive can match, so the choice never stands unchecked.
        return DriveChoiceProblem(choice, platform::TDriveTable{});
    }
}

char DriveLetterOfItem(const std::string& item)
{
    // Any first character is returned, whether or not it is a letter.
    return item.empty() ? '\0' : item[0];
}

std::string WholeCardItemText(char letter, uint64_t sizeBytes, int partitions)
{
    std::string item = DriveListItemText(letter, sizeBytes, "");
    // Inserting at index 2 puts "+" right after "E:", which gives "E:+ [29 GB]".
    item.insert(2, "+");
    return item + " " +
           SubstituteParams(partitions == 1 ? Tr("whole card (%1 partition)") : Tr("whole card (%1 partitions)"),
                            {partitions});
}

bool IsWholeCardItem(const std::string& item)
{
    // Only the third character decides this, so a volume item "E: ..." has a space there and fails
    // the check.
    return item.size() >= 3 && item[1] == ':' && item[2] == '+';
}

std::string DriveNameOf(const TDriveChoice& choice)
{
    return std::string(1, choice.Letter) + (choice.WholeCard ? ":+" : ":");
}

std::string DevicePathOfChoice(const TDriveChoice& choice)
{
    return choice.WholeCard ? WholeCardDevicePath(choice.Letter) : DriveDevicePath(choice.Letter);
}

std::optional<TDriveChoice> ListedWholeCardChoice(char letter, const platform::TDriveTable& table)
{
    const platform::TDriveInfo* drive = table.Find(letter);
    if (!drive || !IsListedDrive(*drive))
        return std::nullopt;
    const auto card = platform::WholeCardOf(table, letter);
    // Both the named volume and its card must be listed, so a card holding the running system is
    // refused even through a listed volume.
    if (!card || !IsListedDrive(*card))
        return std::nullopt;
    // The letter is the card's own, which may differ from the one given.
    return TDriveChoice{card->Letter, card->Identity, true};
}

std::optional<TDriveChoice> ListedWholeCardChoice(char letter)
{
    try {
        return ListedWholeCardChoice(letter, platform::LoadDriveTable());
    } catch (...) {
        return std::nullopt;
    }
}

std::vector<char> VolumeLettersOf(const TDriveChoice& choice)
{
    // A single volume needs no table, so it is answered without loading one.
    if (!choice.WholeCard)
        return {choice.Letter};
    std::vector<char> letters;
    try {
        const platform::TDriveTable table = platform::LoadDriveTable();
        const auto card = platform::WholeCardOf(table, choice.Letter);
        // Every drive whose card has the chosen card's identity is counted. Drives on no card are
        // skipped.
        for (const platform::TDriveInfo& drive : table.Drives)
            if (const auto holder = platform::WholeCardOf(table, drive.Letter);
                card && holder && holder->Identity == card->Identity)
                letters.push_back(drive.Letter);
    } catch (...) {
        // no table: the card's first letter stands for it
    }
    // Used when the table fails to load or no drive's card matches.
    if (letters.empty())
        letters.push_back(choice.Letter);
    return letters;
}
