#include "imaging/BackupRestoreJob.h"

#include "engine/CopyCompressedData.h"
#include "engine/Decompressor.h"
#include "engine/ImageSource.h"
#include "imaging/CopyJob.h"
#include "storage/Geometry.h"
#include "storage/Locations.h"

#include <algorithm>
#include <optional>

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

TBackupRestorePlan PlanBackupRestore(bool restoreMode, char letter, const std::string& fileName)
{
    const std::string device = DriveDevicePath(letter);
    if (restoreMode)
        return {fileName, device, static_cast<int64_t>(FileSizeOfPath(fileName))};
    return {device, fileName, GetDrivePartitionLength(letter)};
}

namespace {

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

} // namespace

bool RunBackupCopy(const TBackupRestorePlan& plan, TCompressionLevel level, const TCopyReports& reports)
{
    constexpr int64_t kBlockBytes = 1048576;
    int64_t copied = 0;
    const TCopyProgressCallback progress = [&](int64_t bytesCopied, bool& cancel) {
        copied = bytesCopied;
        if (reports.Progress)
            reports.Progress(bytesCopied, cancel);
    };
    if (level == clNone)
        CopyRawData(plan.Source, plan.Destination, 0, plan.Total, kBlockBytes, progress);
    else
        CopyCompressedData(plan.Source, plan.Destination, true, level, 0, GzipNameOf(plan.Destination), plan.Total,
                           kBlockBytes, progress, reports.SourceProgress);
    if (copied < plan.Total)
        throw EKivError(kMsgUnableToRead, plan.Source + ": the volume ended after " + std::to_string(copied) +
                                              " of its " + std::to_string(plan.Total) + " bytes");
    if (level == clNone)
        EndImageAt(plan.Destination, copied);
    return true;
}

TProgressMeasure BackupRestoreMeasure(bool restoreMode, bool compressed)
{
    return restoreMode && compressed ? TProgressMeasure::pmSourceRead : TProgressMeasure::pmWritten;
}

std::string CompressedImageQuestionText(TCompressionFormat format)
{
    return "This image is compressed (" + CompressionFormatName(format) + "). Decompress it while restoring?";
}

std::string DecompressingNoticeText(TCompressionFormat format)
{
    return "image is " + CompressionFormatName(format) + "-compressed: decompressing";
}

TRestoreJob::TRestoreJob(const TBackupRestorePlan& plan)
    : FPlan(plan), FImage(std::make_unique<TImageSource>(plan.Source)), FRereadable(FImage->Rereadable())
{
}

TRestoreJob::~TRestoreJob() = default;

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
        std::optional<TDecompressor> reader;
        if (FDecompress)
            reader.emplace(image.Input());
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
