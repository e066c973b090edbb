#pragma once
// The checks, questions and results of a backup or restore, shared by the
// dialog and the command line so both say exactly the same.
#include <string>
#include <vector>

// Every failing check's message, in order (both checks always run).
std::vector<std::string> ValidateBackupRestore(bool restoreMode, bool driveChosen, const std::string& fileName);

// The question asked before a volume is read into, or written from, fileName.
std::string BackupRestoreConfirmationText(bool restoreMode, char letter, const std::string& fileName);

// "Backup completed successfully." or "Restore completed successfully."
std::string BackupRestoreCompletedText(bool restoreMode);

// The extension of a file name from its last "." on (empty when none), as the
// ".gz" rules compare it: case-sensitive.
std::string FileExtensionOf(const std::string& fileName);

#include "compression/CompressionLevel.h"
#include "engine/EngineRun.h"

#include <cstdint>

// What a backup or restore copies: between the drive's Device path and the
// image file, and how many bytes the progress counts to (the volume's
// partition length for a backup, the image file's size for a restore).
struct TBackupRestorePlan {
    std::string Source;
    std::string Destination;
    int64_t Total = 0;
};

TBackupRestorePlan PlanBackupRestore(bool restoreMode, char letter, const std::string& fileName);

// Runs the engine of the job: the raw copy in 1 MiB blocks, or with a level
// other than None the compressed copy (compressing a backup, decompressing
// a restore). Raises the engine's error.
// - A restore copies the image until it ends, whatever its size says (a
//   pipe says 0); an image that gives no bytes at all is refused with
//   "Unable to read data from input".
// - A backup must get the whole volume: a volume that ends before its
//   partition length fails the same way. A raw image ends where the backup
//   ends, so an older, longer image file keeps nothing of its own.
bool RunBackupRestoreCopy(bool restoreMode, const TBackupRestorePlan& plan, TCompressionLevel level,
                          const TCopyReports& reports);

// What the progress of the job counts: a decompressing restore's output size
// is known only at its end, so its bar follows the image bytes read.
TProgressMeasure BackupRestoreMeasure(bool restoreMode, TCompressionLevel level);
