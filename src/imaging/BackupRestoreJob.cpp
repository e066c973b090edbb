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

bool RunBackupRestoreCopy(bool restoreMode, const TBackupRestorePlan& plan, TCompressionLevel level,
                          const TCopyProgressCallback& progress)
{
    constexpr int64_t kBlockBytes = 1048576;
    if (level == clNone)
        return CopyRawData(plan.Source, plan.Destination, 0, plan.Total, kBlockBytes, progress);
    return CopyCompressedData(plan.Source, plan.Destination, !restoreMode, level, 0, GzipNameOf(plan.Destination),
                              restoreMode ? -1 : plan.Total, kBlockBytes, progress);
}
