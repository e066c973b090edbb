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

#include "compression/CompressionFormat.h"
#include "compression/CompressionLevel.h"
#include "engine/EngineRun.h"
#include "engine/VerifyAfterWriting.h"

#include <cstdint>
#include <memory>

// What a backup or restore copies: between the drive's Device path and the
// image file, and how many bytes the progress counts to (the volume's
// partition length for a backup, the image file's size for a restore).
struct TBackupRestorePlan {
    std::string Source;
    std::string Destination;
    int64_t Total = 0;
};

TBackupRestorePlan PlanBackupRestore(bool restoreMode, char letter, const std::string& fileName);

// Runs a backup: the raw copy in 1 MiB blocks, or with a level other than
// None the compressing copy. Raises the engine's error. A backup must get
// the whole volume: a volume that ends before its partition length fails
// with "Unable to read data from input". A raw image ends where the backup
// ends, so an older, longer image file keeps nothing of its own.
bool RunBackupCopy(const TBackupRestorePlan& plan, TCompressionLevel level, const TCopyReports& reports);

// What the progress of the job counts: a decompressing restore's output size
// is known only at its end, so its bar follows the image bytes read.
TProgressMeasure BackupRestoreMeasure(bool restoreMode, bool compressed);

// The question a restore without "Decompress" asks when the image's content
// is compressed: "This image is compressed (xz). Decompress it while
// restoring?" Yes decompresses and is the default (it keeps the data safe),
// No writes the bytes as they are, Cancel stops with nothing written.
std::string CompressedImageQuestionText(TCompressionFormat format);

// What the command line says on stderr when it decompresses such an image by
// itself: "image is xz-compressed: decompressing".
std::string DecompressingNoticeText(TCompressionFormat format);

class TImageSource;

// A restore. The image is opened first, so that its content is known before
// anything is asked, also when it is a pipe; then it is copied onto the drive
// and, when asked, the drive is read back and compared.
class TRestoreJob {
public:
    // Opens the image: "Can't open source" (or "Unable to read data from
    // input"), with the path and the reason as the detail.
    explicit TRestoreJob(const TBackupRestorePlan& plan);
    ~TRestoreJob();
    TRestoreJob(const TRestoreJob&) = delete;
    TRestoreJob& operator=(const TRestoreJob&) = delete;

    // The compression the image's first bytes show, or cfNone.
    TCompressionFormat Content() const;

    // Writes the image onto the drive from its first byte until the image
    // ends, decompressed (any format the first bytes name, else zlib data)
    // or as it is, in 1 MiB blocks (gzip and zlib: 4,096 bytes). An image
    // that gives no data fails with "Unable to read data from input", a raw
    // one before the drive is touched. Raises the engine's error.
    void Copy(bool decompress, const TCopyReports& reports);

    // What the copy has to tell besides success: bytes after the image's
    // compressed data that were ignored. Empty when there is nothing.
    std::string Notice() const;

    // Verify after writing: reads back what Copy wrote from the medium under
    // progress and compares it (VerifyWrittenData). Raises "Verification
    // failed at byte N" or "User cancelled operation.".
    void Verify(IProgressWindow& progress);

private:
    // The image's bytes as Copy wrote them, read and decompressed again.
    bool ReadWrittenAgain(int64_t offset, char* buffer, size_t count) const;

    TBackupRestorePlan FPlan;
    std::unique_ptr<TImageSource> FImage;
    bool FRereadable = false;
    bool FDecompress = false;
    TWrittenDigests FWritten;
};
