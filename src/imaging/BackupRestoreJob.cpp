#include "imaging/BackupRestoreJob.h"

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
