#include "cli/Commands.h"
#include "cli/Terminal.h"
#include "platform/OSError.h"
#include "storage/KivGeneral.h"

#include <iostream>
#include <memory>

namespace cli {

namespace {

int RunDrives(bool all)
{
    platform::TDriveTable table;
    try {
        table = platform::LoadDriveTable();
    } catch (const platform::EDriveConfigError& error) {
        PrintError(error.what());
        return esInvalid;
    }
    for (const auto& drive : table.Drives) {
        if (!all && !IsListedDrive(drive))
            continue;
        // Fields are tab-separated lines for scripts: a label or mount point
        // must not bring its own tab or line break.
        std::cout << EscapeControlCharacters(DriveListItem(drive)) << '\t' << EscapeControlCharacters(drive.Target);
        if (!drive.MountPoint.empty())
            std::cout << '\t' << EscapeControlCharacters(drive.MountPoint);
        std::cout << '\n';
    }
    std::cout.flush();
    return std::cout ? esSuccess : esFailed;
}

} // namespace

void AddDrivesCommand(CLI::App& app, TCommandAction& action)
{
    auto all = std::make_shared<bool>(false);
    CLI::App* drives = app.add_subcommand("drives", "List the removable drives that backup and restore accept");
    drives->footer("Each line: the drive list item (letter, size, label), a tab, the device or image file\n"
                   "the letter maps to, and a tab and its mount point when it is mounted. The volume\n"
                   "mounted at / is C:, the other volumes take D: onward in the order of their kernel\n"
                   "names; DRIVEWRIGHT_DRIVES replaces them all (see 'drivewright-cli --help').\n"
                   "Exit status: 0 listed (also when nothing is); 2 invalid command line or drive table.");
    drives->add_flag("--all", *all, "List every drive, not only the removable ones");
    drives->callback([all, &action] { action = [all] { return RunDrives(*all); }; });
}

} // namespace cli
