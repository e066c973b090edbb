#include "imaging/BackupRestoreJob.h"

#include "compression/Decoder.h"
#include "engine/CopyCompressedData.h"
#include "engine/CopyUsedBlocks.h"
#include "engine/EngineRun.h"
#include "engine/HostMessages.h"
#include "engine/ImageSource.h"
#include "engine/VerifyAfterWriting.h"
#include "imaging/CopyJob.h"
#include "storage/Geometry.h"
#include "storage/Locations.h"
#include "storage/UsedBlocks.h"
#include "platform/Mounts.h"

#include <algorithm>
#include <memory>
#include <optional>

#include <sys/stat.h>
#include <sys/sysmacros.h>

std::vector<std::string> ValidateBackupRestore(bool restoreMode, bool driveChosen, const std::string& fileName)
{
    std::vector<std::string> problems;
    if (!driveChosen)
        problems.push_back(restoreMode ? "Please specify drive to restore." : "Please specify which drive is to be backed up.");
    if (fileName.empty())
        problems.push_back(restoreMode ? "Please specify which backup to restore." : "Please specify where to store the backup.");
    return problems;
}

std::string BackupRestoreConfirmationText(bool restoreMode, char letter, const std::string& fileName)
{
    if (restoreMode)
        return "Are you sure you wish to restore \r\n\r\n" + fileName + "\r\n" + "\r\n" + "to drive " + letter + ":?";
    return std::string("Are you sure you wish to backup drive ") + letter + ": to:" + "\r\n" + "\r\n" + fileName;
}

std::string BackupRestoreCompletedText(bool restoreMode)
{
    return std::string(restoreMode ? "Restore" : "Backup") + " completed successfully.";
}

std::string FileExtensionOf(const std::string& fileName)
{
    // Only the last path component can hold the extension.
    const auto dot = fileName.find_last_of('.');
    const auto separator = fileName.find_last_of("/\\:");
    if (dot == std::string::npos || (separator != std::string::npos && dot < separator))
        return {};
    return fileName.substr(dot);
}

std::string CompressedImageQuestionText(TCompressionFormat format)
{
    return "This image is compressed (" + CompressionFormatName(format) + "). Decompress it while restoring?";
}

std::string DecompressingNoticeText(TCompressionFormat format)
{
    return "image is " + CompressionFormatName(format) + "-compressed: decompressing";
}

std::string UnmountForUsedBlocksQuestion(char letter)
{
    return std::string("Drive ") + letter +
           ": is mounted for writing, so the blocks it uses may change while they are read.\r\n\r\n"
           "Unmount it and back up only its used blocks? No copies every byte.";
}

std::string WholeCopyNoticeText(char letter, const std::string& reason)
{
    return std::string("Every byte of drive ") + letter + ": was copied, not only its used blocks: " + reason + ".";
}

namespace {

// What a backup or restore copies: between the drive's Device path and the
// image file, and how many bytes the progress counts to (the volume's
// partition length for a backup, the image file's size for a restore).
struct TBackupRestorePlan {
    std::string Source;
    std::string Destination;
    int64_t Total = 0;
};

TBackupRestorePlan PlanBackupRestore(bool restoreMode, char letter, const std::string& fileName)
{
    const std::string device = DriveDevicePath(letter);
    if (restoreMode)
        return {fileName, device, static_cast<int64_t>(FileSizeOfPath(fileName))};
    return {device, fileName, GetDrivePartitionLength(letter)};
}

// The image file ends at length: what an older image held beyond it goes.
void EndImageAt(const std::string& fileName, int64_t length)
{
    auto image = OpenOrRaise(fileName, platform::TAccess::acWrite, platform::shRead,
                             platform::TDisposition::dpOpenExisting, kMsgUnableToWrite);
    if (image.Kind() != platform::TFileKind::fkRegular)
        return;
    if (image.Seek(length, SEEK_SET) != length || !image.SetEndOfFile())
        RaiseIoError(kMsgUnableToWrite, image, errno);
    FinishDestination(image);
}

// Runs a backup: the raw copy in 1 MiB blocks, or with a level other than
// None the compressing copy. Raises the engine's error. A backup must get
// the whole volume: a volume that ends before its partition length fails
// with "Unable to read data from input". A raw image ends where the backup
// ends, so an older, longer image file keeps nothing of its own.
void RunBackupCopy(const TBackupRestorePlan& plan, TCompressionLevel level, const TCopyReports& reports,
                   const TUsedBlocks* used = nullptr)
{
    constexpr int64_t kBlockBytes = 1048576;
    int64_t copied = 0;
    const TCopyProgressCallback progress = [&](int64_t bytesCopied, bool& cancel) {
        copied = bytesCopied;
        if (reports.Progress)
            reports.Progress(bytesCopied, cancel);
    };
    if (used) {
        TRunContext run = CopyCallbackRun(progress, nullptr);
        if (level == clNone)
            CopyUsedBlocks(plan.Source, plan.Destination, used->Used, plan.Total, kBlockBytes, run);
        else
            CopyUsedBlocksCompressed(plan.Source, plan.Destination, used->Used, plan.Total, level,
                                     GzipNameOf(plan.Destination), kBlockBytes, run);
    } else if (level == clNone)
        CopyRawData(plan.Source, plan.Destination, 0, plan.Total, kBlockBytes, progress);
    else
        CopyCompressedData(plan.Source, plan.Destination, true, level, 0, GzipNameOf(plan.Destination), plan.Total,
                           kBlockBytes, progress, reports.SourceProgress);
    if (copied < plan.Total)
        throw EKivError(kMsgUnableToRead, plan.Source + ": the volume ended after " + std::to_string(copied) +
                                              " of its " + std::to_string(plan.Total) + " bytes");
    if (level == clNone)
        EndImageAt(plan.Destination, copied);
}

// The file system's map of a volume for a used-blocks backup, or a whole
// copy and its reason. A volume mounted for writing is unmounted only when
// the user says so.
TUsedBlocks MapUsedBlocks(IEngineHost& host, char letter, const TBackupRestorePlan& plan)
{
    TUsedBlocks whole;
    platform::TFile volume = OpenOrRaise(plan.Source, platform::TAccess::acRead,
                                         platform::shRead | platform::shWrite,
                                         platform::TDisposition::dpOpenExisting, kMsgCantOpenSource);
    struct stat status {};
    if (volume.Kind() == platform::TFileKind::fkBlockDevice && ::fstat(volume.Fd(), &status) == 0) {
        bool writable = false;
        for (const platform::TMountEntry& mount : platform::ReadMountInfo())
            if (mount.Major == major(status.st_rdev) && mount.Minor == minor(status.st_rdev) && !mount.ReadOnly)
                writable = true;
        if (writable) {
            if (host.ShowQuestion(UnwrapMessageText(UnmountForUsedBlocksQuestion(letter)), mtConfirmation,
                                  Buttons({mbYes, mbNo}), mbNo) != mrYes) {
                whole.WholeReason = "it stayed mounted for writing";
                return whole;
            }
            try {
                platform::UnmountDevice(status.st_rdev, volume.Path());
            } catch (const std::exception& error) {
                whole.WholeReason = std::string("it could not be unmounted (") + error.what() + ")";
                return whole;
            }
        }
    }
    return ReadUsedBlocks(volume, plan.Total);
}

// What the progress of the job counts: a decompressing restore's output size
// is known only at its end, so its bar follows the image bytes read.
TProgressMeasure BackupRestoreMeasure(bool restoreMode, bool compressed)
{
    return restoreMode && compressed ? TProgressMeasure::pmSourceRead : TProgressMeasure::pmWritten;
}

// A restore's copy. The image is opened first, so that its content is known
// before anything is asked, also when it is a pipe; then it is copied onto
// the drive and, when asked, the drive is read back and compared.
class TRestoreJob {
public:
    // Opens the image: "Can't open source" (or "Unable to read data from
    // input"), with the path and the reason as the detail.
    explicit TRestoreJob(const TBackupRestorePlan& plan);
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

TRestoreJob::TRestoreJob(const TBackupRestorePlan& plan)
    : FPlan(plan), FImage(std::make_unique<TImageSource>(plan.Source)), FRereadable(FImage->Rereadable())
{
}

TCompressionFormat TRestoreJob::Content() const
{
    return FImage->Content();
}

void TRestoreJob::Copy(bool decompress, const TCopyReports& reports)
{
    constexpr int64_t kBlockBytes = 1048576;
    const std::string noData = FPlan.Source + ": the image holds no data";
    // A compressed image with no byte is the decompression's to refuse.
    if (!decompress && FImage->Empty())
        throw EKivError(kMsgUnableToRead, noData);
    FDecompress = decompress;
    const int64_t copied = CopyImageData(*FImage, FPlan.Destination, decompress, kBlockBytes, reports.Progress,
                                         reports.SourceProgress,
                                         [this](const char* bytes, size_t count) { FWritten.Add(bytes, count); });
    if (copied == 0)
        throw EKivError(kMsgUnableToRead, noData);
}

std::string TRestoreJob::Notice() const
{
    return FImage->Notice();
}

void TRestoreJob::Verify(IProgressWindow& progress)
{
    VerifyWrittenData(
        FPlan.Destination, FWritten,
        [this](int64_t offset, char* buffer, size_t count) { return ReadWrittenAgain(offset, buffer, count); },
        progress);
}

bool TRestoreJob::ReadWrittenAgain(int64_t offset, char* buffer, size_t count) const
{
    if (!FRereadable)
        return false;
    try {
        TImageSource image(FPlan.Source);
        std::unique_ptr<IDecoder> reader;
        if (FDecompress)
            reader = NewDecoder(image.Input());
        else if (!image.Input().SetPosition(offset))
            return false;
        const auto read = [&](char* bytes, size_t wanted) {
            size_t done = 0;
            while (done < wanted) {
                const size_t n = reader ? reader->Read(bytes + done, wanted - done)
                                        : image.Input().Read(bytes + done, wanted - done);
                if (n == 0)
                    return false;
                done += n;
            }
            return true;
        };
        // A decompression is run again from the start up to offset.
        std::vector<char> skipped(TWrittenDigests::kChunkBytes);
        for (int64_t left = reader ? offset : 0; left > 0;) {
            const size_t step = static_cast<size_t>(std::min<int64_t>(left, static_cast<int64_t>(skipped.size())));
            if (!read(skipped.data(), step))
                return false;
            left -= static_cast<int64_t>(step);
        }
        return read(buffer, count);
    } catch (const std::exception&) {
        // An image that no longer reads as it did tells nothing more.
        return false;
    }
}

// The run of a backup or restore once its questions are answered: the busy
// cursor, a progress window and the dialog greyed while copy runs, then the
// closing message with note beside it. What copy raises passes on once
// all of that has ended.
void RunCopying(IEngineHost& host, bool restoreMode, const TJobRunning& running,
                const std::function<void(std::unique_ptr<IProgressWindow>& progress, std::string& note)>& copy)
{
    TBusyCursor busyCursor;
    std::unique_ptr<IProgressWindow> progress = host.CreateProgress();
    const TRunningScope busy(running);
    std::string note;
    copy(progress, note);
    host.ShowMessageWithDetail(BackupRestoreCompletedText(restoreMode), mtInformation, Buttons({mbOK}), note);
}

// Both checks, with a refusal of the front end's first.
bool ChoiceIsValid(IEngineHost& host, bool restoreMode, const TDriveArgument& drive, const std::string& imageFile)
{
    std::vector<std::string> problems = ValidateBackupRestore(restoreMode, drive.Chosen(), imageFile);
    if (!drive.Refusal.empty())
        problems.insert(problems.begin(), drive.Refusal);
    return NoProblems(host, problems);
}

} // namespace

TExitStatus Run(IEngineHost& host, const TBackupChoice& choice, const TJobRunning& running)
{
    const TScopedHost hostInForce(host);
    if (!ChoiceIsValid(host, false, choice.Drive, choice.ImageFile))
        return esInvalid;
    const char letter = choice.Drive.Choice.Letter;
    const TBackupRestorePlan plan = PlanBackupRestore(false, letter, choice.ImageFile);
    if (!Confirmed(host, BackupRestoreConfirmationText(false, letter, choice.ImageFile), mtConfirmation))
        return esInvalid;
    if (!DriveChoiceStands(host, choice.Drive.Choice, TDriveUse::duRead, true))
        return esFailed;
    std::optional<TUsedBlocks> used;
    if (choice.UsedOnly)
        used = MapUsedBlocks(host, letter, plan);
    const TUsedBlocks* usedOnly = used && !used->Whole() ? &*used : nullptr;
    RunCopying(host, false, running, [&](std::unique_ptr<IProgressWindow>& progress, std::string& note) {
        RunCopyWithProgress(
            *progress, plan.Total,
            [&](const TCopyReports& reports) { RunBackupCopy(plan, choice.Level, reports, usedOnly); },
            BackupRestoreMeasure(false, choice.Level != clNone));
        if (used && used->Whole())
            note = WholeCopyNoticeText(letter, used->WholeReason);
    });
    return esSuccess;
}

TExitStatus Run(IEngineHost& host, TRestoreChoice& choice, const TJobRunning& running)
{
    const TScopedHost hostInForce(host);
    if (!ChoiceIsValid(host, true, choice.Drive, choice.ImageFile))
        return esInvalid;
    const char letter = choice.Drive.Choice.Letter;
    const TBackupRestorePlan plan = PlanBackupRestore(true, letter, choice.ImageFile);
    // Compressed bytes are never written unasked.
    TRestoreJob job(plan);
    if (!choice.Decompress && job.Content() != cfNone) {
        switch (choice.Compressed) {
        case ciAsk: {
            const int answer = host.ShowQuestion(UnwrapMessageText(CompressedImageQuestionText(job.Content())),
                                                 mtConfirmation, Buttons({mbYes, mbNo, mbCancel}), mbYes);
            if (answer == mrYes)
                choice.Decompress = true;
            else if (answer != mrNo)
                return esInvalid;
            break;
        }
        case ciDecompress:
            host.ShowMessage(UnwrapMessageText(DecompressingNoticeText(job.Content())), mtWarning, Buttons({mbOK}));
            choice.Decompress = true;
            break;
        case ciWriteAsItIs:
            break;
        }
    }
    if (!Confirmed(host, BackupRestoreConfirmationText(true, letter, choice.ImageFile), mtConfirmation))
        return esInvalid;
    if (!DriveChoiceStands(host, choice.Drive.Choice, TDriveUse::duWrite, true))
        return esFailed;
    const bool decompress = choice.Decompress;
    RunCopying(host, true, running, [&](std::unique_ptr<IProgressWindow>& progress, std::string& note) {
        RunCopyWithProgress(
            *progress, plan.Total, [&](const TCopyReports& reports) { job.Copy(decompress, reports); },
            BackupRestoreMeasure(true, decompress));
        note = job.Notice();
        if (choice.Verify) {
            // Its own window, counting from 0 with its own time estimate.
            progress.reset();
            progress = host.CreateProgress();
            job.Verify(*progress);
        }
    });
    return esSuccess;
}
