/*
 * Lists the drives of the drive table as tab-separated lines on stdout, for the drives subcommand.
 * RunDrives loads the table, keeps the removable drives (or every drive with --all), and places
 * each whole card's line after the last of its listed volumes. Notes about drives left out at A:
 * or B:, and about an empty list, go to stderr. The exit status tells a bad drive table or a
 * failed write to stdout apart from success.
 */
#include "cli/Commands.h"
#include "cli/Terminal.h"
#include "platform/Translation.h"
#include "platform/OSError.h"
#include "platform/Translation.h"
#include "storage/Formatting.h"
#include "storage/KivGeneral.h"

#include <iostream>
#include <memory>
#include <optional>
#include <vector>

namespace cli {

namespace {

// A and B are never offered, whatever they map to: the drive table takes
// them (the location chooser offers every letter), the lists do not.
bool LeftOutForItsLetter(const platform::TDriveInfo& drive)
{
    // The same drive is checked under the letter C, so only an A: or B: drive that would otherwise
    // be listed counts as left out for its letter.
    platform::TDriveInfo elsewhere = drive;
    elsewhere.Letter = 'C';
    return drive.Letter < 'C' && IsListedDrive(elsewhere);
}

// Returns esSuccess, esInvalid for a drive table that cannot be loaded, or esFailed when stdout
// could not be written.
int RunDrives(bool all)
{
    platform::TDriveTable table;
    try {
        // The table is loaded before anything is printed, so a bad table prints no lines.
        table = platform::LoadDriveTable();
    } catch (const platform::EDriveConfigError& error) {
        PrintError(error.what());
        return esInvalid;
    }
    std::vector<std::string> leftOut;
    bool listed = false;
    // A whole card's line follows the last line of its volumes.
    std::vector<std::optional<platform::TDriveInfo>> cardAfter;
    std::vector<std::string> lines;
    for (const auto& drive : table.Drives) {
        if (!all && !IsListedDrive(drive)) {
            if (LeftOutForItsLetter(drive))
                leftOut.push_back(std::string(1, drive.Letter) + ":");
            continue;
        }
        listed = true;
        // Fields are tab-separated lines for scripts: a label or mount point
        // must not bring its own tab or line break.
        std::string line = EscapeControlCharacters(DriveListItem(drive)) + '\t' + EscapeControlCharacters(drive.Target);
        if (!drive.MountPoint.empty())
            line += '\t' + EscapeControlCharacters(drive.MountPoint);
        lines.push_back(line);
        // Without --all, a card that is not itself listed is dropped.
        auto card = platform::WholeCardOf(table, drive.Letter);
        if (card && !all && !IsListedDrive(*card))
            card.reset();
        // For example, with volumes E and F on one card, E first sets cardAfter[0]; F then clears
        // it and sets cardAfter[1], so the card line follows F.
        for (auto& earlier : cardAfter)
            if (card && earlier && earlier->Identity == card->Identity)
                earlier.reset();
        cardAfter.push_back(std::move(card));
    }
    for (size_t i = 0; i < lines.size(); ++i) {
        std::cout << lines[i] << '\n';
        // The card line carries the card's letter, its size, its partitions and a tab before its
        // target.
        if (const auto& card = cardAfter[i])
            std::cout << WholeCardItemText(card->Letter, static_cast<uint64_t>(card->SizeBytes), card->Partitions)
                      << '\t' << EscapeControlCharacters(card->Target) << '\n';
    }
    // stdout is flushed before the stderr notes, so the list comes first when both go to one
    // terminal.
    std::cout.flush();
    // Said on stderr, so a script reading the list still gets only drives.
    if (!leftOut.empty())
        PrintError(leftOut.size() == 1
                       ? SubstituteParams(Tr("drivewright-cli: %1 is left out: the letters A and B are never offered as "
                                             "removable drives ('drives --all' lists every drive)."),
                                          {leftOut[0]})
                       : std::string(Tr("drivewright-cli: A: and B: are left out: the letters A and B are never offered "
                                        "as removable drives ('drives --all' lists every drive).")));
    // Having no drive is only a note; the exit status stays success.
    if (!listed)
        PrintError(all ? Tr("drivewright-cli: no drive was found.") : Tr("drivewright-cli: no removable drive was found."));
    // A failed write to stdout, such as a closed pipe, turns into esFailed.
    return std::cout ? esSuccess : esFailed;
}

} // namespace

void AddDrivesCommand(CLI::App& app, TCommandAction& action)
{
    // The flag lives in shared storage because the stored action reads it after this function has
    // returned.
    auto all = std::make_shared<bool>(false);
    CLI::App* drives = app.add_subcommand("drives", Tr("List the removable drives that backup, restore, erase and verify accept"));
    drives->footer(Tr("Each line: the drive list item (letter, size, label), a tab, the device or image file\n"
                   "the letter maps to, and a tab and its mount point when it is mounted. The volume\n"
                   "mounted at / is C:, the other volumes take D: onward in the order of their kernel\n"
                   "names; DRIVEWRIGHT_DRIVES replaces them all (see 'drivewright-cli --help').\n"
                   "A card with a partition table also gets a line after its volumes for the whole card,\n"
                   "partition table included: \"E:+ [29 GB] whole card (2 partitions)\", a tab and the disk;\n"
                   "backup, restore, erase --entire and verify take it as E:+ (or DRIVE with --whole-card).\n"
                   "Drives at A: and B: are never offered, as in the dialogs; a line on stderr names those\n"
                   "left out, and says so when no removable drive was found.\n"
                   "Exit status: 0 listed (also when nothing is); 2 invalid command line or drive table."));
    drives->add_flag("--all", *all, Tr("List every drive, not only the removable ones"));
    drives->callback([all, &action] { action = [all] { return RunDrives(*all); }; });
}

} // namespace cli
