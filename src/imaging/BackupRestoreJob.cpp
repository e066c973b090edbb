#include "imaging/BackupRestoreJob.h"

#include "engine/CopyCompressedData.h"
#include "imaging/CopyJob.h"
#include "storage/Geometry.h"
#include "storage/Locations.h"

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

bool RunBackupRestoreCopy(bool restoreMode, const TBackupRestorePlan& plan, TCompressionLevel level,
                          const TCopyReports& reports)
{
    constexpr int64_t kBlockBytes = 1048576;
    int64_t copied = 0;
    const TCopyProgressCallback progress = [&](int64_t bytesCopied, bool& cancel) {
        copied = bytesCopied;
        if (reports.Progress)
            reports.Progress(bytesCopied, cancel);
    };
    const int64_t limit = restoreMode ? -1 : plan.Total;
    if (level == clNone)
        CopyRawData(plan.Source, plan.Destination, 0, limit, kBlockBytes, progress);
    else
        CopyCompressedData(plan.Source, plan.Destination, !restoreMode, level, 0, GzipNameOf(plan.Destination),
                           limit, kBlockBytes, progress, reports.SourceProgress);
    if (restoreMode && copied == 0)
        throw EKivError(kMsgUnableToRead, plan.Source + ": the image holds no data");
    if (!restoreMode && copied < plan.Total)
        throw EKivError(kMsgUnableToRead, plan.Source + ": the volume ended after " + std::to_string(copied) +
                                              " of its " + std::to_string(plan.Total) + " bytes");
    if (!restoreMode && level == clNone)
        EndImageAt(plan.Destination, copied);
    return true;
}

TProgressMeasure BackupRestoreMeasure(bool restoreMode, TCompressionLevel level)
{
    return restoreMode && level != clNone ? TProgressMeasure::pmSourceRead : TProgressMeasure::pmWritten;
}
