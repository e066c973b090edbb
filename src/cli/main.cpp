// drivewright-cli: the imaging jobs of the desktop program for terminals and scripts.
#include "cli/Commands.h"
#include "cli/ParserTexts.h"
#include "cli/Terminal.h"
#include "platform/DriveTable.h"
#include "platform/Installation.h"
#include "platform/Native.h"
#include "platform/OSError.h"
#include "platform/Translation.h"
#include "storage/Formatting.h"
#include "storage/Version.h"

#include <iostream>

namespace {

// Where the manual page is: the installed one (any PREFIX), or the source
// tree's when this program runs from its build tree.
std::string ManualPageText()
{
    // The compressed page is looked for first. The first installed file found is the one named.
    for (const char* page : {"share/man/man1/drivewright-cli.1.gz", "share/man/man1/drivewright-cli.1"})
        if (const auto installed = platform::InstalledFile(page))
            return SubstituteParams(Tr("the manual page (man drivewright-cli, installed as %1)"), {*installed});
    // Used when neither page is installed.
    return Tr("the manual page (docs/drivewright-cli.1 in the source tree, installed by make install)");
}

} // namespace

int main(int argc, char** argv)
{
    // Translation is set up before any Tr call below, including the parser's help texts.
    platform::InitTranslation();
    // The arguments come back as strings the platform layer provides. The vector is const and
    // lives until main returns, so the c_str pointers taken from it stay valid for the parser and
    // for SetCommandLine.
    const std::vector<std::string> arguments = platform::ProgramArguments(argc, argv);
    std::vector<const char*> argumentTexts;
    for (const std::string& argument : arguments)
        argumentTexts.push_back(argument.c_str());
    // argc is set to the size of the new list so that it matches utf8Argv.
    argc = static_cast<int>(argumentTexts.size());
    const char* const* utf8Argv = argumentTexts.data();
    // The command line is stored before parsing, so advice such as the sudo hint can repeat it.
    cli::SetCommandLine(argc, utf8Argv);
    CLI::App app{Tr("Drivewright: back up, restore, erase, verify and copy memory cards and USB drives.")};
    cli::TranslateParser(app);
    // Exactly one command is required; without one, parsing fails.
    app.require_subcommand(1);
    // --version prints its text and exits through CallForVersion below.
    app.set_version_flag("--version", "drivewright-cli " + ProjectVersionText(), Tr("Display program version information and exit"));
#ifdef _WIN32
    // Windows names its drives itself; its build shows English texts only.
    app.footer("Drives are named by their Windows letters (E, e: or E:). Only removable drives are offered\n"
               "for backup, restore, erase and verify. DRIVEWRIGHT_DRIVES replaces the system's drives\n"
               "entirely, for trying things safely:\n"
               "  set DRIVEWRIGHT_DRIVES=E=C:\\cards\\card.img,size=64M,label=DEMO\n"
               "entries 'LETTER=TARGET' separated by ';', TARGET an image file (a virtual volume),\n"
               "options size=N, real=N, fake=wrap|zeros, label=TEXT, mount=DIR and\n"
               "type=removable|fixed|cdrom|remote|ramdisk|unknown.\n"
               "Questions are asked on stdin and answered y or n; --yes answers Yes.\n"
               "Exit status: 0 done; 1 failed or cancelled; 2 invalid command line or choice, or a\n"
               "question answered No; 3 verify found a probable fake.\n"
               "'drivewright-cli COMMAND --help' says more.");
#else
    // %1 is the manual page's location, as found by ManualPageText.
    app.footer(SubstituteParams(Tr("Drives are named by letter, as in the desktop program: the volume mounted at / is C:, the\n"
               "other volumes (partitions, and disks without a partition table) take D: onward in the\n"
               "order of their kernel names. Only removable drives are offered for backup, restore, erase\n"
               "and verify. DRIVEWRIGHT_DRIVES replaces the system's drives entirely, for trying things safely:\n"
               "  DRIVEWRIGHT_DRIVES='E=/tmp/card.img,size=64M,label=DEMO;F=/dev/sdb1'\n"
               "entries 'LETTER=TARGET' separated by ';', TARGET a block device or a file (a virtual\n"
               "volume), options size=N, real=N, fake=wrap|zeros, label=TEXT, mount=DIR and\n"
               "type=removable|fixed|cdrom|remote|ramdisk|unknown.\n"
               "Questions are asked on stdin and answered y or n; --yes answers Yes.\n"
               "Exit status: 0 done; 1 failed or cancelled; 2 invalid command line or choice, or a\n"
               "question answered No; 3 verify or probe found a probable fake.\n"
               "'drivewright-cli COMMAND --help' and %1 say more."), {ManualPageText()}));
#endif
    // Each Add*Command call registers its command on app and may set action. After parsing, action
    // holds the work of the command that was chosen.
    cli::TCommandAction action;
    cli::AddDrivesCommand(app, action);
    cli::AddBackupRestoreCommands(app, action);
    cli::AddCopyCommand(app, action);
    cli::AddEraseCommand(app, action);
    cli::AddVerifyCommand(app, action);
    cli::AddProbeCommand(app, action);
    cli::AddFixCommand(app, action);
    // This runs after all commands are added, so the group it translates covers every one of them.
    cli::TranslateCommandGroup(app);

    try {
        // Help and version requests come back as exceptions and end the program with the parser's
        // own exit code.
        app.parse(argc, utf8Argv);
    } catch (const CLI::CallForHelp& e) {
        return app.exit(e);
    } catch (const CLI::CallForAllHelp& e) {
        return app.exit(e);
    } catch (const CLI::CallForVersion& e) {
        return app.exit(e);
    } catch (const CLI::ParseError& e) {
        // The parser prints the error, but its return code is replaced by esInvalid so a bad
        // command line has the program's own status.
        app.exit(e);
        return esInvalid;
    }

    // A malformed drive table is refused before anything is touched.
    try {
        // The drive table is loaded only after parsing succeeds, so --help and --version work even
        // with a malformed DRIVEWRIGHT_DRIVES.
        platform::LoadDriveTable();
    } catch (const platform::EDriveConfigError& e) {
        cli::PrintError(e.what());
        return esInvalid;
    }
    // If no command set the action, the result is esInvalid.
    return action ? action() : esInvalid;
}
