#include "imaging/CopyJob.h"

#include "engine/CopyCompressedData.h"
#include "engine/CopyRawData.h"
#include "platform/File.h"

#include <cerrno>
#include <sys/stat.h>

std::optional<std::string> ValidateCopyLocations(const std::string& source, const std::string& destination)
{
    if (source.empty())
        return "Please specify where you wish to copy data from";
    if (destination.empty())
        return "Please specify where you wish to copy data to";
    if (source == destination)
        return "Source location cannot be the same as the destination";
    return std::nullopt;
}

std::string CopyConfirmationText(const std::string& source, const std::string& destination)
{
    return "About to copy FROM:\r\n\r\n" + source + "\r\n" + "\r\n" + "TO:" + "\r\n" + "\r\n" + destination +
           "\r\n" + "\r\n" + "Do you wish to proceed?";
}

std::string OverwriteWarningText(const std::string& destination)
{
    return "WARNING:\r\n\r\nTHIS WILL OVERWRITE:\r\n\r\n" + destination + "\r\n" + "\r\n" +
           "Are you sure you wish to proceed?";
}

std::string GzipNameOf(const std::string& location)
{
    // Native paths use '/', Device paths and the Windows forms '\' and ':'.
    const auto cut = location.find_last_of("\\:/");
    std::string name = cut == std::string::npos ? location : location.substr(cut + 1);
    // The header holds the name of what was compressed: "gzip -dN card.img.gz"
    // must restore card.img, never write over (and then delete) the image itself.
    if (name.size() > 3 && name.compare(name.size() - 3, 3, ".gz") == 0)
        name.resize(name.size() - 3);
    else if (name == ".gz")
        name.clear();
    return name.empty() ? std::string("image.img") : name;
}

bool RunAdvancedCopy(const TAdvancedCopyPlan& plan, const TCopyProgressCallback& progress)
{
    struct stat st {};
    if (plan.DestinationIsDevice && !platform::IsDevicePath(plan.Destination) &&
        ::stat(plan.Destination.c_str(), &st) != 0)
        throw EKivError::System(kMsgCantOpenDestination, plan.Destination, errno);
    if (plan.Compression == ccNone)
        return CopyRawData(plan.Source, plan.Destination, plan.StartOffset, plan.MaxBytes, plan.BlockSize, progress);
    return CopyCompressedData(plan.Source, plan.Destination, plan.Compression == ccCompress, plan.Level,
                              plan.StartOffset, GzipNameOf(plan.Destination), plan.MaxBytes, plan.BlockSize,
                              progress);
}
