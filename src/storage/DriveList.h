#pragma once
// The removable drive list the operation dialogs offer: one item per drive,
// "E: [7 GB] PHOTOS", whose first character is its drive letter.
#include "platform/DriveTable.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// letter + ": [" + size + "]", then " " + label when there is one.
std::string DriveListItemText(char letter, uint64_t sizeBytes, const std::string& label);

// The item of one drive of the table, with its partition length (0 when it
// cannot be read) and its label (empty when unknown).
std::string DriveListItem(const platform::TDriveInfo& drive);

// Is the drive offered: a letter C to Z, a removable or unknown type, and a
// disk that holds no part of the running system.
bool IsListedDrive(const platform::TDriveInfo& drive);

// The items of the listed drives, in the order of their letters.
std::vector<std::string> RemovableDriveListItems(const platform::TDriveTable& table);
// The same for the drive table in force; empty when it cannot be loaded.
std::vector<std::string> RemovableDriveListItems();

// The drive letter of an item: its first character (0 for an empty text).
char DriveLetterOfItem(const std::string& item);

// The item of a whole card (platform::WholeCardOf), listed after the
// card's volumes: "E:+ [29 GB] whole card (2 partitions)".
std::string WholeCardItemText(char letter, uint64_t sizeBytes, int partitions);
// Does an item name a whole card ("E:+ ...")?
bool IsWholeCardItem(const std::string& item);

// An item with the identity of its drive (TDriveInfo::Identity), so a list
// can keep its selection when drives come and go and letters move.
struct TDriveListEntry {
    std::string Text;
    std::string Identity;
};

// The entries of the listed drives, in the order of their letters.
std::vector<TDriveListEntry> RemovableDriveListEntries(const platform::TDriveTable& table);
// The same for the drive table in force; empty when it cannot be loaded.
std::vector<TDriveListEntry> RemovableDriveListEntries();

// A drive as the user chose it: its letter at the time, and which medium it was.
struct TDriveChoice {
    char Letter = 0;
    std::string Identity;
    // The whole card that holds the drive, partition table included.
    bool WholeCard = false;
};

// How messages name a choice: "E:", or "E:+" for a whole card.
std::string DriveNameOf(const TDriveChoice& choice);
// The Device path of a choice: "\\.\E:", or "\\.\E:+" for a whole card.
std::string DevicePathOfChoice(const TDriveChoice& choice);

// The choice of the listed drive with this letter, as a front end that is
// given a letter makes it; nullopt when the letter names no listed drive.
std::optional<TDriveChoice> ListedDriveChoice(char letter);
// The choice of the whole card that holds the listed drive with this letter
// (named by any of its volumes); nullopt when it has none or it is not offered.
std::optional<TDriveChoice> ListedWholeCardChoice(char letter);
std::optional<TDriveChoice> ListedWholeCardChoice(char letter, const platform::TDriveTable& table);
// The letters of the drive table's volumes on the disk a choice names: all
// of a whole card's, or the one volume's own.
std::vector<char> VolumeLettersOf(const TDriveChoice& choice);

// Checked once the user has confirmed, before anything is opened: is the
// chosen drive still the one its letter names? A card swapped for another,
// or pulled so that a letter now belongs to another volume, gives the
// message to show; nullopt when the choice stands.
std::optional<std::string> DriveChoiceProblem(const TDriveChoice& choice, const platform::TDriveTable& table);
// The same against the drive table in force.
std::optional<std::string> DriveChoiceProblem(const TDriveChoice& choice);
