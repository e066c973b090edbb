/*
 * Answers geometry and partition queries for a device path or a drive letter. It asks the platform
 * layer and copies the optional answer into the fixed-layout records the callers use. The
 * by-letter forms build the upper-cased Device path and forward to the path forms. HandOver writes
 * the record only when the platform gave an answer, so on failure the caller's record is
 * untouched.
 */
#include "storage/Geometry.h"

#include "platform/Translation.h"
#include "platform/VolumeInfo.h"

#include <cstring>

// TrNoop only marks these texts for translation. Their position is the media-type index, so
// inserting an entry shifts the meaning of every later type.
const std::array<const char*, 26> MediaTypeNames = {
    TrNoop("Unknown"),
    TrNoop("5.25\" floppy, with 1.2MB and 512 bytes/sector."),
    TrNoop("3.5\" floppy, with 1.44MB and 512 bytes/sector."),
    TrNoop("3.5\" floppy, with 2.88MB and 512 bytes/sector."),
    TrNoop("3.5\" floppy, with 20.8MB and 512 bytes/sector."),
    TrNoop("3.5\" floppy, with 720KB and 512 bytes/sector."),
    TrNoop("5.25\" floppy, with 360KB and 512 bytes/sector."),
    TrNoop("5.25\" floppy, with 320KB and 512 bytes/sector."),
    TrNoop("5.25\" floppy, with 320KB and 1024 bytes/sector."),
    TrNoop("5.25\" floppy, with 180KB and 512 bytes/sector."),
    TrNoop("5.25\" floppy, with 160KB and 512 bytes/sector."),
    TrNoop("Removable media other than floppy."),
    TrNoop("Fixed hard disk media."),
    TrNoop("3.5\" floppy, with 120MB and 512 bytes/sector."),
    TrNoop("3.5\" floppy, with 640MB and 512 bytes/sector."),
    TrNoop("5.25\" floppy, with 640KB and 512 bytes/sector."),
    TrNoop("5.25\" floppy, with 720KB and 512 bytes/sector."),
    TrNoop("3.5\" floppy, with 1.2MB and 512 bytes/sector."),
    TrNoop("3.5\" floppy, with 1.23MB and 1024 bytes/sector."),
    TrNoop("5.25\" floppy, with 1.23KB and 1024 bytes/sector."),
    TrNoop("3.5\" floppy, with 128MB and 512 bytes/sector."),
    TrNoop("3.5\" floppy, with 230MB and 512 bytes/sector."),
    TrNoop("8\" floppy, with 256KB and 128 bytes/sector."),
    TrNoop("3.5\" floppy, with 200MB and 512 bytes/sector. (HiFD)."),
    TrNoop("3.5\" floppy, with 240MB and 512 bytes/sector. (HiFD)."),
    TrNoop("3.5\" floppy, with 32MB and 512 bytes/sector."),
};

namespace {

// The whole record is handed over, as the system hands over its buffer; the
// bytes without a meaning are zero.
TDiskGeometryBuffer RecordOf(const platform::TVolumeGeometry& answer)
{
    TDiskGeometryBuffer record;
    // Zeroing first covers the padding and Reserved, so a caller that copies all 280 bytes gets no
    // leftover stack bytes.
    std::memset(&record, 0, sizeof record);
    record.Cylinders = answer.Cylinders;
    record.MediaType = answer.MediaType;
    record.TracksPerCylinder = answer.TracksPerCylinder;
    record.SectorsPerTrack = answer.SectorsPerTrack;
    record.BytesPerSector = answer.BytesPerSector;
    return record;
}

TPartitionInformation RecordOf(const platform::TVolumePartition& answer)
{
    TPartitionInformation record;
    // As above, every byte not set below is zero.
    std::memset(&record, 0, sizeof record);
    record.StartingOffset = answer.StartBytes;
    record.PartitionLength = answer.LengthBytes;
    record.HiddenSectors = answer.HiddenSectors;
    record.PartitionNumber = answer.Number;
    record.PartitionType = answer.Type;
    record.BootIndicator = answer.Boot;
    record.RecognizedPartition = answer.Recognized;
    record.RewritePartition = answer.Rewrite;
    return record;
}

// Fills the caller's record only when there is an answer.
template <typename TRecord, typename TAnswer>
bool HandOver(const std::optional<TAnswer>& answer, TRecord& record)
{
    if (!answer)
        return false;
    // The assignment replaces the whole record, so no field of the caller's earlier contents
    // survives a successful query.
    record = RecordOf(*answer);
    return true;
}

} // namespace

bool GetDeviceGeometry(const Location& path, TDiskGeometryBuffer& geometry)
{
    return HandOver(platform::LocationGeometry(path), geometry);
}

bool GetDriveGeometry(char letter, TDiskGeometryBuffer& geometry)
{
    // The letter is upper-cased on the way, so 'c' and 'C' query the same volume.
    return GetDeviceGeometry(DriveDevicePath(letter), geometry);
}

bool GetDevicePartitionInfo(const Location& path, TPartitionInformation& info)
{
    return HandOver(platform::LocationPartition(path), info);
}

bool GetDrivePartitionInfo(char letter, TPartitionInformation& info)
{
    return GetDevicePartitionInfo(DriveDevicePath(letter), info);
}

int64_t GetDevicePartitionLength(const Location& path)
{
    TPartitionInformation info;
    // A failed query and a partition of length 0 both give 0; a caller that must tell them apart
    // uses GetDevicePartitionInfo.
    if (!GetDevicePartitionInfo(path, info))
        return 0;
    return info.PartitionLength;
}

int64_t GetDrivePartitionLength(char letter)
{
    return GetDevicePartitionLength(DriveDevicePath(letter));
}
