#include "cli/Commands.h"
#include "cli/EngineRun.h"
#include "cli/Terminal.h"
#include "imaging/BackupRestoreJob.h"
#include "storage/KivGeneral.h"

#include <memory>

namespace cli {

namespace {

struct TBackupRestoreOptions {
    bool RestoreMode = false;
    std::string Drive;
    std::string Image;
    std::optional<std::string> Level;
    bool Decompress = false;
    bool Raw = false;
    bool Yes = false;
    bool Quiet = false;
};

int RunBackupRestore(const TBackupRestoreOptions& options)
{
    const bool restore = options.RestoreMode;
    const bool compressedName = FileExtensionOf(options.Image) == ".gz";
    TCompressionLevel level = clNone;
    if (options.Level) {
        const auto named = LevelOfOption(*options.Level);
        if (!named)
            return esInvalid;
        level = *named;
    } else if (restore) {
        // Only the level's being other than None matters to a restore: it decompresses.
        level = !options.Raw && (options.Decompress || compressedName) ? clDefault : clNone;
    } else if (compressedName) {
        level = clDefault;
    }

    // Both checks always run. A drive the dialog would not offer (a fixed or
    // system disk, or no drive at all) is refused like one left unchosen.
    const char letter = LetterOfArgument(options.Drive);
    auto problems = ValidateBackupRestore(restore, !options.Drive.empty(), options.Image);
    if (!options.Drive.empty() && !(letter && IsRemovableDriveLetter(letter)))
        problems.insert(problems.begin(), NotRemovableDriveText(options.Drive));
    for (const auto& problem : problems)
        PrintError(problem);
    if (!problems.empty())
        return esInvalid;

    const TBackupRestorePlan plan = PlanBackupRestore(restore, letter, options.Image);
    if (!AskYesNo(BackupRestoreConfirmationText(restore, letter, options.Image), options.Yes))
        return esInvalid;
    TTerminalHost host(options.Quiet, options.Yes);
    const int status = RunCopyEngine(
        host, plan.Total, [&](const TCopyReports& reports) { RunBackupRestoreCopy(restore, plan, level, reports); },
        BackupRestoreMeasure(restore, level));
    if (status == esSuccess)
        PrintInfo(BackupRestoreCompletedText(restore));
    return status;
}

} // namespace

void AddBackupRestoreCommands(CLI::App& app, TCommandAction& action)
{
    auto backup = std::make_shared<TBackupRestoreOptions>();
    CLI::App* b = AddJobCommand(
        app, "backup", "Back up a removable drive into a raw or gzip image file",
        "Reads the drive's volume from its first byte to the end of its partition into IMAGE.\n"
        "DRIVE is a letter that 'drivewright-cli drives' lists: E, e: or E:. The drive may stay\n"
        "mounted; it is only read.\n"
        "An IMAGE ending in .gz (lower case) becomes one gzip member at level Default unless\n"
        "--level says otherwise; any other name gets a raw image unless --level names a level.\n"
        "A raw backup overwrites an existing IMAGE from its start and keeps any longer tail;\n"
        "a compressed one replaces the file.\n"
        "Asks \"Are you sure you wish to backup drive E: to: IMAGE\" [y/N] on stdin first.\n"
        "Prints \"Backup completed successfully.\" on stdout when done.\n",
        backup->Yes, backup->Quiet);
    b->add_option("DRIVE", backup->Drive, "The drive to back up");
    b->add_option("IMAGE", backup->Image, "The image file to write");
    b->add_option("--level", backup->Level, "Compression level: None, Fastest, Default, Max or Level1 to Level9");
    b->callback([backup, &action] { action = [backup] { return RunBackupRestore(*backup); }; });

    auto restore = std::make_shared<TBackupRestoreOptions>();
    restore->RestoreMode = true;
    CLI::App* r = AddJobCommand(
        app, "restore", "Write an image file back onto a removable drive",
        "Writes IMAGE onto DRIVE from its first byte; the drive's bytes after the image's length\n"
        "stay as they were. DRIVE is a letter that 'drivewright-cli drives' lists: E, e: or E:.\n"
        "The file systems mounted from the drive are unmounted first.\n"
        "An IMAGE ending in .gz (lower case) is decompressed (gzip, or failing that zlib data)\n"
        "unless --raw is given; --decompress decompresses an image of any name.\n"
        "Asks \"Are you sure you wish to restore IMAGE to drive E:?\" [y/N] on stdin first.\n"
        "Prints \"Restore completed successfully.\" on stdout when done.\n",
        restore->Yes, restore->Quiet);
    r->add_option("IMAGE", restore->Image, "The image file to read");
    r->add_option("DRIVE", restore->Drive, "The drive to overwrite");
    auto* decompress = r->add_flag("--decompress", restore->Decompress, "Decompress the image on the way");
    auto* raw = r->add_flag("--raw", restore->Raw, "Write the image's bytes unchanged, also for a .gz name");
    decompress->excludes(raw);
    r->callback([restore, &action] { action = [restore] { return RunBackupRestore(*restore); }; });
}

} // namespace cli
