#include "cli/Commands.h"
#include "cli/EngineRun.h"
#include "cli/Terminal.h"
#include "imaging/BackupRestoreJob.h"
#include "storage/KivGeneral.h"

#include <cctype>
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

// "E", "e:" or "E:" name drive E; anything else names none.
char LetterOfArgument(const std::string& text)
{
    if (text.empty() || text.size() > 2 || !std::isalpha(static_cast<unsigned char>(text[0])) ||
        (text.size() == 2 && text[1] != ':'))
        return 0;
    return static_cast<char>(std::toupper(static_cast<unsigned char>(text[0])));
}

int RunBackupRestore(const TBackupRestoreOptions& options)
{
    const bool restore = options.RestoreMode;
    TCompressionLevel level = clNone;
    if (options.Level) {
        const auto named = CompressionLevelOfName(*options.Level);
        if (!named) {
            PrintError("Unknown compression level \"" + *options.Level +
                       "\": use None, Fastest, Default, Max or Level1 to Level9.");
            return esInvalid;
        }
        level = *named;
    } else if (restore) {
        level = options.Raw ? clNone : options.Decompress || FileExtensionOf(options.Image) == ".gz" ? clDefault : clNone;
    } else if (FileExtensionOf(options.Image) == ".gz") {
        level = clDefault;
    }

    // The drive must be one the dialog would offer: never a fixed or system disk.
    const char letter = LetterOfArgument(options.Drive);
    bool listed = false;
    if (letter) {
        for (const auto& item : RemovableDriveListItems())
            listed = listed || DriveLetterOfItem(item) == letter;
    }
    auto problems = ValidateBackupRestore(restore, !options.Drive.empty(), options.Image);
    for (const auto& problem : problems)
        PrintError(problem);
    if (!problems.empty())
        return esInvalid;
    if (!listed) {
        PrintError("Drive " + options.Drive + " is not a removable drive; 'drivewright-cli drives' lists them.");
        return esInvalid;
    }

    const TBackupRestorePlan plan = PlanBackupRestore(restore, letter, options.Image);
    if (!AskYesNo(BackupRestoreConfirmationText(restore, letter, options.Image), options.Yes))
        return esInvalid;
    TTerminalHost host(options.Quiet, options.Yes);
    const int status = RunCopyEngine(host, plan.Total, [&](const TCopyProgressCallback& progress) {
        RunBackupRestoreCopy(restore, plan, level, progress);
    });
    if (status == esSuccess)
        PrintInfo(BackupRestoreCompletedText(restore));
    return status;
}

} // namespace

void AddBackupRestoreCommands(CLI::App& app, TCommandAction& action)
{
    auto backup = std::make_shared<TBackupRestoreOptions>();
    CLI::App* b = app.add_subcommand("backup", "Back up a removable drive into a raw or gzip image.");
    b->footer("DRIVE is a letter from 'drivewright-cli drives', with or without the colon.\n"
              "An IMAGE ending in .gz is compressed at level Default unless --level says otherwise;\n"
              "--level None writes a raw image. An existing raw image is overwritten from its start\n"
              "and keeps any longer tail; a compressed image replaces the file.");
    b->add_option("DRIVE", backup->Drive, "The drive to back up")->required();
    b->add_option("IMAGE", backup->Image, "The image file to write")->required();
    b->add_option("--level", backup->Level, "None, Fastest, Default, Max, Level1 ... Level9");
    b->add_flag("--yes,-y", backup->Yes, "Answer Yes to the question");
    b->add_flag("--quiet,-q", backup->Quiet, "No progress line");
    b->callback([backup, &action] { action = [backup] { return RunBackupRestore(*backup); }; });

    auto restore = std::make_shared<TBackupRestoreOptions>();
    restore->RestoreMode = true;
    CLI::App* r = app.add_subcommand("restore", "Restore an image onto a removable drive.");
    r->footer("An IMAGE ending in .gz (lower case) is decompressed unless --raw is given. The drive is\n"
              "written from its first byte; its bytes after the image's length stay as they were.\n"
              "The drive's file systems are unmounted first.");
    r->add_option("IMAGE", restore->Image, "The image file to read")->required();
    r->add_option("DRIVE", restore->Drive, "The drive to overwrite")->required();
    auto* decompress = r->add_flag("--decompress", restore->Decompress, "Decompress a gzip or zlib image");
    auto* raw = r->add_flag("--raw", restore->Raw, "Write the image's bytes unchanged");
    decompress->excludes(raw);
    r->add_flag("--yes,-y", restore->Yes, "Answer Yes to the question");
    r->add_flag("--quiet,-q", restore->Quiet, "No progress line");
    r->callback([restore, &action] { action = [restore] { return RunBackupRestore(*restore); }; });
}

} // namespace cli
