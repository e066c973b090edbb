/*
 * Adds the backup and restore subcommands to the command-line parser and runs whichever one was
 * chosen. Each subcommand owns a shared options record: the parser writes into it, and the
 * subcommand's callback stores an action that later calls RunBackupRestore with that record.
 * RunBackupRestore turns the options into a restore or backup choice, resolving drive arguments
 * and compression, and hands the job to RunJob with a terminal host. The same options record
 * serves both commands; RestoreMode chooses which fields are read.
 */
#include "cli/Commands.h"
#include "cli/RunJob.h"
#include "cli/Terminal.h"
#include "platform/Translation.h"
#include "imaging/BackupRestoreJob.h"

#include <memory>

namespace cli {

namespace {

// Backup reads Drive, Level, UsedOnly and Shrink; restore reads Drives, Decompress, Raw,
// IntoVolume, Grow and Verify. Verify is true unless --no-verify is given.
struct TBackupRestoreOptions {
    bool RestoreMode = false;
    std::string Drive;
    // A restore's drives: the first, then any written at the same time.
    std::vector<std::string> Drives;
    std::string Image;
    std::optional<std::string> Level;
    bool Decompress = false;
    bool Raw = false;
    bool UsedOnly = false;
    bool WholeCard = false;
    bool IntoVolume = false;
    bool Shrink = false;
    bool Grow = false;
    bool Verify = true;
    bool Yes = false;
    bool Quiet = false;
};

// Returns the job's exit status, or esInvalid when a backup's --level names no known level.
int RunBackupRestore(const TBackupRestoreOptions& options)
{
    // Quiet and Yes decide how the host reports progress and answers the confirmation question.
    TTerminalHost host(options.Quiet, options.Yes);
    if (options.RestoreMode) {
        TRestoreChoice choice;
        // With no DRIVE given, an empty string is passed on, so the drive argument's own checks
        // see it.
        choice.Drive = DriveOrCardArgumentOf(options.Drives.empty() ? std::string() : options.Drives.front(),
                                             options.WholeCard);
        // Drives after the first become the extra drives that are written at the same time.
        for (size_t i = 1; i < options.Drives.size(); ++i)
            choice.MoreDrives.push_back(DriveOrCardArgumentOf(options.Drives[i], options.WholeCard));
        // Without --into-volume, an image that holds a whole card is refused for a single volume.
        choice.WholeImage = options.IntoVolume ? wiIntoVolume : wiRefuse;
        choice.Grow = options.Grow;
        choice.ImageFile = options.Image;
        // For example, a.img.gz or --decompress gives true unless --raw is given; --raw always
        // gives false, whatever the name.
        choice.Decompress = !options.Raw && (options.Decompress || FileExtensionOf(options.Image) == ".gz");
        // Compressed bytes are never written unasked: without --raw such an image is decompressed.
        choice.Compressed = options.Raw ? ciWriteAsItIs : ciDecompress;
        choice.Verify = options.Verify;
        // The lambda captures choice by reference, which is sound because RunJob runs it before
        // this function returns.
        return RunJob(host, [&](const TJobRunning& running) { return Run(host, choice, running); });
    }
    TBackupChoice choice;
    choice.Drive = DriveOrCardArgumentOf(options.Drive, options.WholeCard);
    choice.ImageFile = options.Image;
    choice.UsedOnly = options.UsedOnly;
    choice.Shrink = options.Shrink;
    // An explicit --level wins over the file name; an unknown level name ends the run with
    // esInvalid.
    if (options.Level) {
        const auto named = LevelOfOption(*options.Level);
        if (!named)
            return esInvalid;
        choice.Level = *named;
    } else if (FileExtensionOf(options.Image) == ".gz") {
        choice.Level = clDefault;
    }
    return RunJob(host, [&](const TJobRunning& running) { return Run(host, choice, running); });
}

} // namespace

// Every callback captures a shared options record, so the record outlives this function and stays
// alive until the stored action runs after parsing.
void AddBackupRestoreCommands(CLI::App& app, TCommandAction& action)
{
    auto backup = std::make_shared<TBackupRestoreOptions>();
    CLI::App* b = AddJobCommand(
        app, "backup", Tr("Back up a removable drive into a raw or gzip image file"),
        Tr("Reads the drive's volume from its first byte to the end of its partition into IMAGE.\n"
        "DRIVE is a letter that 'drivewright-cli drives' lists: E, e: or E:. The drive may stay\n"
        "mounted; it is only read.\n"
        "An IMAGE ending in .gz (lower case) becomes one gzip member at level Default unless\n"
        "--level says otherwise; any other name gets a raw image unless --level names a level.\n"
        "A raw backup overwrites an existing IMAGE from its start and keeps any longer tail;\n"
        "a compressed one replaces the file.\n"
        "--used-only reads only the blocks the file system uses (ext2/3/4, FAT12/16/32, exFAT);\n"
        "the rest of the image is zeros: holes in a raw image, which keeps the drive's full\n"
        "length, so plain dd restores it. Another or a damaged file system is copied whole,\n"
        "saying why on stderr; a drive mounted for writing is unmounted only when the question\n"
        "before it is answered yes (no: copied whole).\n"
        "Asks \"Are you sure you wish to backup drive E: to: IMAGE\" [y/N] on stdin first.\n"
        "Prints \"Backup completed successfully.\" on stdout when done.\n"
        "DRIVE E:+ (or --whole-card) is the whole card that holds E:, partition table and every\n"
        "partition included, as 'drivewright-cli drives' lists it: the image then equals the disk.\n"
        "--shrink (whole cards only) then shrinks the image: when its last partition holds ext2/3/4,\n"
        "e2fsck -f and resize2fs (e2fsprogs) shrink that file system on the image to its contents\n"
        "and a margin, its partition table entry follows and the image ends after it, so it fits a\n"
        "smaller card. A compressed backup is shrunk raw first, in a temporary file in IMAGE's\n"
        "folder (refused up front when the folder lacks the card's size). Another last partition\n"
        "is backed up whole, saying why. The card itself is only read.\n"),
        backup->Yes, backup->Quiet);
    // Positional order for backup is DRIVE, then IMAGE.
    b->add_option("DRIVE", backup->Drive, Tr("The drive to back up"));
    b->add_option("IMAGE", backup->Image, Tr("The image file to write"));
    b->add_option("--level", backup->Level, Tr("Compression level: None, Fastest, Default, Max or Level1 to Level9"));
    b->add_flag("--used-only", backup->UsedOnly, Tr("Back up only the blocks the file system uses"));
    b->add_flag("--shrink", backup->Shrink, Tr("Shrink a whole card's image to its contents (last partition ext2/3/4)"));
    b->add_flag("--whole-card", backup->WholeCard,
                Tr("Back up the whole card that holds DRIVE, partition table included (as E:+)"));
    // Parsing only records the action; the backup runs when the caller invokes it.
    b->callback([backup, &action] { action = [backup] { return RunBackupRestore(*backup); }; });

    auto restore = std::make_shared<TBackupRestoreOptions>();
    // Set before parsing, so this record always takes the restore branch.
    restore->RestoreMode = true;
    CLI::App* r = AddJobCommand(
        app, "restore", Tr("Write an image file back onto one or more removable drives"),
        Tr("Writes IMAGE onto DRIVE from its first byte; the drive's bytes after the image's length\n"
        "stay as they were. DRIVE is a letter that 'drivewright-cli drives' lists: E, e: or E:.\n"
        "The holes of a sparse raw image (from backup --used-only) are not read; on the drive\n"
        "they are zeroed in place.\n"
        "The file systems mounted from the drive are unmounted first.\n"
        "Several drives (restore IMAGE E F G) get the same image at once: it is read and\n"
        "decompressed once, each drive has its own writer, and the fast ones never run more\n"
        "than an 8 MiB ring ahead of the slowest. One question names every drive; every drive is\n"
        "checked and opened before any is written. A drive that fails is dropped with its own\n"
        "message (\"F: (/dev/sdc): ...\") and the others go on. The progress line shows the\n"
        "slowest drive and how many are still writing; at the end one line per drive tells its\n"
        "outcome on stdout. Exit status 0 only when every drive succeeded, else 1.\n"
        "IMAGE may be raw or compressed: gzip (every member), xz, zstd or bzip2, told by its\n"
        "first bytes, not by its name; zlib data too with --decompress or a .gz name. An IMAGE\n"
        "ending in .gz (lower case) or given with --decompress is decompressed. Another IMAGE\n"
        "whose content is compressed is decompressed too, saying \"image is xz-compressed:\n"
        "decompressing\" (or gzip, zstd, bzip2) on stderr; --raw writes its bytes unchanged.\n"
        "An image that ends a few bytes into a next member or stream is cut and fails; other\n"
        "bytes after the data are ignored, their count said on stderr (zeros without a word).\n"
        "After writing, the drive is read back from the medium (not the page cache) and\n"
        "compared with the image; a difference fails with \"Verification failed at byte N\",\n"
        "N the first byte that differs. --no-verify skips this.\n"
        "Asks \"Are you sure you wish to restore IMAGE to drive E:?\" [y/N] on stdin first.\n"
        "Prints \"Restore completed successfully.\" on stdout when done.\n"
        "DRIVE E:+ (or --whole-card) is the whole card that holds E:, partition table included;\n"
        "a whole card is restored on its own. An image that holds a whole card (an MBR with\n"
        "partitions or a GPT in its first sectors, after decompression) is refused for a single\n"
        "volume with exit status 2, naming the whole card E:+, unless --into-volume is given.\n"
        "--grow (whole cards only): after writing and verify after writing, the last partition\n"
        "(ext2/3/4) is grown to the card's end and its file system with it (e2fsck, resize2fs).\n"),
        restore->Yes, restore->Quiet);
    // Positional order for restore is IMAGE first, then one or more DRIVEs.
    r->add_option("IMAGE", restore->Image, Tr("The image file to read"));
    // A vector option takes every remaining positional argument, so restore IMAGE E F G gives
    // three drives.
    r->add_option("DRIVE", restore->Drives, Tr("The drive to overwrite; more drives get the same image at once"));
    auto* decompress = r->add_flag("--decompress", restore->Decompress,
                                   Tr("Decompress the image on the way (its format told by its first bytes)"));
    auto* raw = r->add_flag("--raw", restore->Raw, Tr("Write the image's bytes unchanged, also when compressed"));
    // Giving both --decompress and --raw is a parse error.
    decompress->excludes(raw);
    r->add_flag("--whole-card", restore->WholeCard,
                Tr("Restore onto the whole card that holds DRIVE, partition table included (as E:+)"));
    r->add_flag("--grow", restore->Grow, Tr("Grow a whole card's last ext partition to the card's end after writing"));
    r->add_flag("--into-volume", restore->IntoVolume,
                Tr("Write an image that holds a whole card into the volume DRIVE all the same"));
    // Two flags of their own: as one "--verify,!--no-verify" flag the help
    // would print CLI11's notation for the pair and its default.
    auto* verify = r->add_flag_callback(
        "--verify", [restore] { restore->Verify = true; },
        Tr("Read the drive back after writing and compare it with the image (the default)"));
    // The excludes makes giving both --verify and --no-verify a parse error instead of letting the
    // last one win.
    r->add_flag_callback("--no-verify", [restore] { restore->Verify = false; }, Tr("Skip that check"))->excludes(verify);
    r->callback([restore, &action] { action = [restore] { return RunBackupRestore(*restore); }; });
}

} // namespace cli
