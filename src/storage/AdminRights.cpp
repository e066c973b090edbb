/*
 * Tells when a failure or an open that is about to happen comes down to missing administrator
 * rights, and words which right is missing. DeviceOf resolves a location through the drive table
 * to a volume path, and RightsText probes read and write access to that path. The public calls
 * first check the process's own rights, so a program already running as administrator never gets
 * these texts.
 */
#include "storage/AdminRights.h"

#include "platform/DriveTable.h"
#include "platform/File.h"
#include "platform/Native.h"
#include "platform/Translation.h"
#include "storage/Formatting.h"

#include <cerrno>

namespace {

// The device a Location names: a drive letter's volume, or the path itself.
// Empty when it is no block device.
std::string DeviceOf(const std::string& location)
{
    // A native path is taken as it is.
    std::string path = location;
    if (platform::IsDevicePath(location) || platform::IsWholeCardPath(location)) {
        try {
            const auto drive = platform::DriveOfDevicePath(platform::LoadDriveTable(), location);
            // Virtual drives have no device behind them, so no rights text is given.
            if (!drive || drive->Virtual)
                return {};
            path = drive->Target;
        } catch (...) {
            return {};
        }
    }
    return platform::IsVolumePath(path) ? path : std::string();
}

// The read and write probes decide the words. When both are allowed, the right still missing is
// unmounting or exclusive use.
std::string RightsText(const std::string& device)
{
    const bool read = platform::MayAccessPath(device, false);
    const bool write = platform::MayAccessPath(device, true);
    if (!read && !write)
        return SubstituteParams(Tr("Your user account may neither read nor write %1: using a drive needs administrator "
                                   "rights, and Drivewright is running without them."),
                                {device});
    if (!read)
        return SubstituteParams(Tr("Your user account may not read %1: reading a drive needs administrator rights, and "
                                   "Drivewright is running without them."),
                                {device});
    if (!write)
        return SubstituteParams(Tr("Your user account may not write to %1: writing to a drive needs administrator "
                                   "rights, and Drivewright is running without them."),
                                {device});
    // The device itself is open to the user, but unmounting its file systems
    // or holding it exclusively is not.
    return SubstituteParams(Tr("Your user account may not unmount the file systems of %1: preparing a drive to be "
                               "written needs administrator rights, and Drivewright is running without them."),
                            {device});
}

} // namespace

const char* const kRestartAsAdministratorQuestion =
    TrNoop("Restart Drivewright with administrator rights? You will be asked for an administrator's password, and then "
           "choose the operation again.");

const char* const kStartAsAdministratorAdvice =
    TrNoop("Start Drivewright as an administrator (root) to use this drive.");

bool HasAdministratorRights()
{
    return platform::RunsAsAdministrator();
}

std::optional<std::string> MissingRightsText(const std::string& location, int errorCode)
{
    // Only EACCES and EPERM can come from missing rights. Every other error is left to its own
    // message.
    if ((errorCode != EACCES && errorCode != EPERM) || HasAdministratorRights())
        return std::nullopt;
    const std::string device = DeviceOf(location);
    if (device.empty())
        return std::nullopt;
    return RightsText(device);
}

std::optional<std::string> MissingRightsBeforeOpening(const std::string& location, bool write)
{
    if (HasAdministratorRights())
        return std::nullopt;
    const std::string device = DeviceOf(location);
    // Reading is always required, and writing only with write. For example, a readable device that
    // is not writable gives nullopt when write is false.
    if (device.empty() || (platform::MayAccessPath(device, false) && (!write || platform::MayAccessPath(device, true))))
        return std::nullopt;
    return RightsText(device);
}

std::string SudoAdvice(const std::string& commandLine)
{
    return SubstituteParams(Tr("run the command again as an administrator: sudo %1"), {commandLine});
}
