#pragma once
// The backup and restore jobs: their checks, questions, runs and results,
// the same for the dialog and the command line.
#include "compression/CompressionFormat.h"
#include "compression/CompressionLevel.h"
#include "jobs/Job.h"

#include <string>
#include <vector>

// What the user chose for a backup: the drive, the image file, and the
// level (None: a raw image).
struct TBackupChoice {
    TDriveArgument Drive;
    std::string ImageFile;
    TCompressionLevel Level = clNone;
    // Only the blocks the volume's file system uses; the rest of the image
    // holds zeros (holes in a raw image).
    bool UsedOnly = false;
    // A whole card's image cut after its last ext partition, shrunk to its
    // contents (ShrinkCardImage); a compressed one is shrunk raw first.
    bool Shrink = false;
};

// A backup from start to end: both checks (each problem shown), the
// question, the drive checked again, the copy under a progress window with
// the busy cursor, then "Backup completed successfully.". The engine's
// error is raised once the run has ended (running told false, the progress
// window gone, the cursor back).
TExitStatus Run(IEngineHost& host, const TBackupChoice& choice, const TJobRunning& running = {});

// The question before a volume mounted for writing is unmounted so that only
// its used blocks are backed up.
std::string UnmountForUsedBlocksQuestion(char letter);

// What a used-blocks backup says when it copied every byte: why, as
// ReadUsedBlocks or the declined question gives it.
std::string WholeCopyNoticeText(char letter, const std::string& reason);

// What a restore does with an image whose first bytes show it compressed
// when the user did not ask to decompress it.
enum TCompressedImage {
    ciAsk,          // ask whether to decompress (the dialog)
    ciDecompress,   // decompress, saying so (the command line)
    ciWriteAsItIs,  // write the compressed bytes (the command line's --raw)
};

// What a restore into one volume does with an image that holds a whole
// card (its own partition table), which would leave a card that does not start.
enum TWholeCardImage {
    wiAsk,        // ask: the whole card instead, the volume as asked, or nothing (the dialog)
    wiRefuse,     // refuse, naming the whole card (the command line)
    wiIntoVolume, // write it into the volume as asked (the command line's --into-volume)
};

// What a shrink says beside success: the image's new length, or why the
// card was backed up whole.
std::string ShrinkNoticeText(bool shrunk, int64_t imageBytes, const std::string& reason);

// What the user chose for a restore.
struct TRestoreChoice {
    TDriveArgument Drive;
    std::string ImageFile;
    // Decompress on the way; the job sets it when the user answers Yes to
    // decompressing a compressed image.
    bool Decompress = false;
    TCompressedImage Compressed = ciAsk;
    // Read the drive back after writing and compare it with the image.
    bool Verify = true;
    // Further drives that get the same image at the same time; Drive is the
    // first. The image is read and decompressed once for all of them.
    std::vector<TDriveArgument> MoreDrives;
    TWholeCardImage WholeImage = wiAsk;
    // After verify after writing: the whole card's last ext partition and
    // its file system grown to the card's end (GrowLastPartition).
    bool Grow = false;
};

// A restore from start to end: both checks, the image opened (so its first
// bytes tell whether it is compressed, also on a pipe) and, for compressed
// content, the question or the notice; the confirmation, the drive checked
// again, the copy, verify after writing in a progress window of its own,
// and "Restore completed successfully." with what the copy left aside as
// its note. Raises as the backup does.
TExitStatus Run(IEngineHost& host, TRestoreChoice& choice, const TJobRunning& running = {});

// The one question before several drives are written: "Are you sure you wish
// to restore \r\n\r\nIMAGE\r\n\r\nto drives E:, F: and G:?"
std::string MultiRestoreConfirmationText(const std::vector<char>& letters, const std::string& fileName);

// How a drive is named where several are written: "F: (/dev/sdc)".
std::string CardName(char letter, const std::string& device);

// Every failing check's message, in order (both checks always run).
std::vector<std::string> ValidateBackupRestore(bool restoreMode, bool driveChosen, const std::string& fileName);

// The question asked before a volume is read into, or written from, fileName.
std::string BackupRestoreConfirmationText(bool restoreMode, char letter, const std::string& fileName);

// "Backup completed successfully." or "Restore completed successfully."
std::string BackupRestoreCompletedText(bool restoreMode);

// The extension of a file name from its last "." on (empty when none), as the
// ".gz" rules compare it: case-sensitive.
std::string FileExtensionOf(const std::string& fileName);

// The question a restore without "Decompress" asks when the image's content
// is compressed: "This image is compressed (xz). Decompress it while
// restoring?" Yes decompresses and is the default (it keeps the data safe),
// No writes the bytes as they are, Cancel stops with nothing written.
std::string CompressedImageQuestionText(TCompressionFormat format);

// What a restore says when it decompresses such an image without asking
// (the command line's way): "image is xz-compressed: decompressing".
std::string DecompressingNoticeText(TCompressionFormat format);
