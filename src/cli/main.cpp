// drivewright-cli: the imaging jobs of the desktop program for terminals and scripts.
#include "cli/Commands.h"
#include "cli/Terminal.h"
#include "platform/DriveTable.h"
#include "platform/OSError.h"

#include <iostream>

int main(int argc, char** argv)
{
    CLI::App app{"Drivewright: back up, restore and copy memory cards and USB drives."};
    app.require_subcommand(1);
    app.set_help_all_flag("--help-all", "Show the help of every command");
    cli::TCommandAction action;
    cli::AddCopyCommand(app, action);
    cli::AddDrivesCommand(app, action);

    try {
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp& e) {
        return app.exit(e);
    } catch (const CLI::CallForAllHelp& e) {
        return app.exit(e);
    } catch (const CLI::ParseError& e) {
        app.exit(e);
        return cli::esInvalid;
    }

    // A malformed drive table is refused before anything is touched.
    try {
        platform::LoadDriveTable();
    } catch (const platform::EDriveConfigError& e) {
        cli::PrintError(e.what());
        return cli::esInvalid;
    }
    return action ? action() : cli::esInvalid;
}
