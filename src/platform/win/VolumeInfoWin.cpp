// Geometry and partition of a Windows volume, from its own control codes;
// virtual volumes of the drive table answer as on Linux.
#include "platform/VolumeInfo.h"

#include "platform/File.h"
#include "platform/win/RawVolume.h"

#include <exception>

namespace platform {

namespace {

// The volume opened for queries only: no right to read or write is needed.
class TQueryHandle {
public:
    // An access of 0 opens the volume for control codes only. Sharing read and write lets it open
    // while others hold the volume. A failed open leaves INVALID_HANDLE_VALUE, which callers test
    // through Get.
    explicit TQueryHandle(char letter)
        : FHandle(::CreateFileW(win::VolumePath(letter).c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                OPEN_EXISTING, 0, nullptr))
    {
    }
    // Only a handle that opened is closed.
    ~TQueryHandle()
    {
        if (FHandle != INVALID_HANDLE_VALUE)
            ::CloseHandle(FHandle);
    }
    // Copying is deleted so that the one handle is closed once.
    TQueryHandle(const TQueryHandle&) = delete;
    TQueryHandle& operator=(const TQueryHandle&) = delete;
    HANDLE Get() const { return FHandle; }

private:
    HANDLE FHandle;
};

// 0 stands for "no letter", since no drive letter is 0. A target that is no device path gives 0.
char VolumeLetterOf(const TDriveInfo& drive)
{
    char letter = 0;
    return IsDevicePath(drive.Target, &letter) ? letter : 0;
}

// Ramdisks are counted with fixed drives for the virtual geometry.
bool TypeIsFixed(TDriveType type)
{
    return type == dtFixed || type == dtRamdisk;
}

// The query runs only for device and whole-card paths that the freshly loaded drive table knows. A
// std::exception from loading or querying gives nullopt.
template <typename TAnswer, typename TQuery>
std::optional<TAnswer> OfLocation(const std::string& location, TQuery query)
{
    try {
        if (!IsDevicePath(location) && !IsWholeCardPath(location))
            return std::nullopt; // ordinary files and missing paths have no geometry or partition
        const auto drive = DriveOfDevicePath(LoadDriveTable(), location);
        return drive ? query(*drive, TSystemPaths{}) : std::nullopt;
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

} // namespace

std::optional<TVolumeGeometry> DriveGeometry(const TDriveInfo& drive, const TSystemPaths&)
{
    // Virtual volumes answer from the size in the table, without opening anything.
    if (drive.Virtual)
        return VirtualVolumeGeometry(drive.SizeBytes, TypeIsFixed(drive.Type));
    const char letter = VolumeLetterOf(drive);
    if (!letter)
        return std::nullopt;
    TQueryHandle volume(letter);
    DISK_GEOMETRY_EX disk{};
    // Both a failed open and a refused control code give nullopt.
    if (volume.Get() == INVALID_HANDLE_VALUE || !win::VolumeGeometry(volume.Get(), disk))
        return std::nullopt;
    TVolumeGeometry geometry;
    geometry.Cylinders = disk.Geometry.Cylinders.QuadPart;
    geometry.MediaType = static_cast<int32_t>(disk.Geometry.MediaType); // RemovableMedia 11, FixedMedia 12
    geometry.TracksPerCylinder = disk.Geometry.TracksPerCylinder;
    geometry.SectorsPerTrack = disk.Geometry.SectorsPerTrack;
    geometry.BytesPerSector = disk.Geometry.BytesPerSector;
    return geometry;
}

std::optional<TVolumePartition> DrivePartition(const TDriveInfo& drive, const TSystemPaths&)
{
    if (drive.Virtual)
        return VirtualVolumePartition(drive.SizeBytes);
    const char letter = VolumeLetterOf(drive);
    if (!letter)
        return std::nullopt;
    TQueryHandle volume(letter);
    PARTITION_INFORMATION_EX info{};
    DWORD returned = 0;
    if (volume.Get() == INVALID_HANDLE_VALUE ||
        !::DeviceIoControl(volume.Get(), IOCTL_DISK_GET_PARTITION_INFO_EX, nullptr, 0, &info, sizeof info, &returned,
                           nullptr))
        return std::nullopt;
    TVolumePartition partition;
    partition.StartBytes = info.StartingOffset.QuadPart;
    partition.LengthBytes = info.PartitionLength.QuadPart;
    partition.Number = info.PartitionNumber;
    partition.Rewrite = info.RewritePartition != 0;
    // Only MBR partitions carry these fields. For other styles they stay as a default
    // TVolumePartition leaves them.
    if (info.PartitionStyle == PARTITION_STYLE_MBR) {
        partition.Type = info.Mbr.PartitionType;
        partition.Boot = info.Mbr.BootIndicator != 0;
        partition.Recognized = info.Mbr.RecognizedPartition != 0;
        partition.HiddenSectors = info.Mbr.HiddenSectors;
    }
    return partition;
}

std::optional<TVolumeGeometry> LocationGeometry(const std::string& location)
{
    // DriveGeometry serves as the query. The TSystemPaths it is given is ignored on Windows.
    return OfLocation<TVolumeGeometry>(location, DriveGeometry);
}

std::optional<TVolumePartition> LocationPartition(const std::string& location)
{
    return OfLocation<TVolumePartition>(location, DrivePartition);
}

} // namespace platform
