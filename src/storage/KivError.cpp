/*
 * Builds EKivError values that carry the errno and the path besides the translated message. Both
 * factories put std::strerror's reason into the detail, and DriveRemoved also sets the flag that
 * DriveWasRemoved reports.
 */
#include "storage/KivError.h"

#include <cstring>

EKivError EKivError::System(const std::string& message, const std::string& path, int errorCode)
{
    EKivError error(message, SystemErrorDetail(path, errorCode));
    error.FErrorCode = errorCode;
    error.FPath = path;
    return error;
}

EKivError EKivError::DriveRemoved(const std::string& message, const std::string& path, int errorCode)
{
    EKivError error(message, path + ": " + Tr("the drive was removed") + " (" + std::strerror(errorCode) + ")");
    error.FErrorCode = errorCode;
    error.FPath = path;
    error.FDriveRemoved = true;
    return error;
}

std::string SystemErrorDetail(const std::string& path, int errorCode)
{
    return path + ": " + std::strerror(errorCode);
}
