#include "cli/Commands.h"
#include "cli/Terminal.h"
#include "platform/Translation.h"
#include "platform/OSError.h"
#include "platform/Translation.h"
#include "storage/Formatting.h"
#include "storage/KivGeneral.h"

#include <iostream>
#include <memory>
#include <vector>

namespace cli {

namespace {

// A and B are never offered, whatever they map to: the drive table takes
// them (the location chooser offers every letter), the lists do not.
bool LeftOutForItsLetter(const platform::TDriveInfo& drive)
{
    platform::TDriveInfo elsewhere = drive;
    elsewhere.Letter = 'C';
    return drive.Letter < 'C' && IsListedDrive(elsewhere);
}

int RunDrives(bool all)
{
    platform::TDriveTable table;
    try {
        table = platform::LoadDriveTable();
    } catch (const platform::EDriveConfigError& error) {
        PrintError(error.what());
        return esInvalid;
    }
    std::vector<std::string> leftOut;
    bool listed = false;
    for (const auto& drive : table.Drives) {
        if (!all && !IsListedDrive(drive)) {
            if (LeftOutForItsLetter(drive))
                leftOut.push_back(std::string(1, drive.Letter) + ":");
            continue;
        }
        listed = true;
        // Fields are tab-separated lines for scripts: a label or mount point
        // must not bring its own tab or line break.
        std::cout << EscapeControlCharacters(DriveListItem(drive)) << '\t' << EscapeControlCharacters(drive.Target);
        if (!drive.MountPoint.empty())
            std::cout << '\t' << EscapeControlCharacters(drive.MountPoint);
        std::cout << '\n';
    }
    std::cout.flush();
    // Said on stderr, so a script reading the list still gets only drives.
    if (!leftOut.empty())
        PrintError(leftOut.size() == 1
                       ? SubstituteParams(Tr("drivewright-cli: %1 is left out: the letters A and B are never offered as "
                                             "removable drives ('drives --all' lists every drive)."),
                                          {leftOut[0]})
                       : std::string(Tr("drivewright-cli: A: and B: are left out: the letters A and B are never offered "
                                        "as removable drives ('drives --all' lists every drive).")));
    if (!listed)
        PrintError(all ? Tr("drivewright-cli: no drive was found.") : Tr("drivewright-cli: no removable drive was found."));
    return std::cout ? esSuccess : esFailed;
}

} // namespace

void AddDrivesCommand(CLI::App& app, TCommandAction& action)
{
    auto all = std::make_shared<bool>(false);
    CLI::App* drives = app.add_subcommand("drives", Tr("List the removable drives that backup, restore, erase and verify accept"));
    drives->footer(Tr("Each line: the drive list item (letter, size, label), a tab, the device or image file\n"
                   "the letter maps to, and a tab and its mount point when it is mounted. The volume\n"
                   "mounted at / is C:, the other volumes take D: onward in the order of their kernel\n"
                   "names; DRIVEWRIGHT_DRIVES replaces them all (see 'drivewright-cli --help').\n"
                   "Drives at A: and B: are never offered, as in the dialogs; a line on stderr names those\n"
                   "left out, and says so when no removable drive was found.\n"
                   "Exit status: 0 listed (also when nothing is); 2 invalid command line or drive table."));
    drives->add_flag("--all", *all, Tr("List every drive, not only the removable ones"));
    drives->callback([all, &action] { action = [all] { return RunDrives(*all); }; });
}

} // namespace cli
