#pragma once
// The geometry and partition queries of a volume. They open nothing for
// longer than one query and never throw: they answer true or false (a length
// of 0), and a failed query leaves the caller's record as it was.
#include "storage/Locations.h"

#include <array>
#include <cstdint>

// The disk geometry as the system reports it. Only the first five fields have
// a meaning; the rest of the 280 bytes is copied along and ignored.
struct TDiskGeometryBuffer {
    int64_t Cylinders;
    int32_t MediaType; // see MediaTypeNames
    uint32_t TracksPerCylinder;
    uint32_t SectorsPerTrack;
    uint32_t BytesPerSector;
    uint8_t Reserved[256];
};
static_assert(sizeof(TDiskGeometryBuffer) == 280);

// Where a volume sits in its disk's partition table.
struct TPartitionInformation {
    int64_t StartingOffset;  // bytes from the start of the disk
    int64_t PartitionLength; // bytes
    uint32_t HiddenSectors;
    uint32_t PartitionNumber; // 0 for a whole disk used as one volume
    uint8_t PartitionType;
    bool BootIndicator;
    bool RecognizedPartition;
    bool RewritePartition;
};
static_assert(sizeof(TPartitionInformation) == 32);

// Texts of the media types 0 to 25; other values have none.
extern const std::array<const char*, 26> MediaTypeNames;

bool GetDeviceGeometry(const Location& path, TDiskGeometryBuffer& geometry);
bool GetDriveGeometry(char letter, TDiskGeometryBuffer& geometry);

bool GetDevicePartitionInfo(const Location& path, TPartitionInformation& info);
bool GetDrivePartitionInfo(char letter, TPartitionInformation& info);

// PartitionLength, or 0 when the query fails.
int64_t GetDevicePartitionLength(const Location& path);
int64_t GetDrivePartitionLength(char letter);
