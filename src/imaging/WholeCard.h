#pragma once
// Whole cards in backups and restores: telling an image of a whole card
// (partition table first) from an image of one volume, and the texts that
// name a whole card.
#include "storage/DriveList.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

// How many bytes of an image's start PartitionTableEntries looks at: the
// MBR and a GPT header and entry array, for 512- and 4096-byte sectors.
constexpr size_t kPartitionTableProbeBytes = 4096 * 2 + 128 * 128;

// When the bytes start with a partition table (an MBR with partition
// entries, or a GPT), how many partitions it holds; nullopt otherwise. A
// volume's own boot sector (FAT, exFAT, NTFS) carries the same 0x55AA mark
// as an MBR and is no table.
std::optional<int> PartitionTableEntries(const uint8_t* bytes, size_t count);

// The question before an image holding a whole card is written into one
// volume: Yes writes the whole card instead, No the volume, Cancel nothing.
std::string WholeCardImageQuestionText(int partitions, const TDriveChoice& card, uint64_t cardBytes);

// Why the command line writes no such image into a volume unless told to.
std::string WholeCardImageRefusalText(int partitions, char volumeLetter, const TDriveChoice& card);

// The question before such an image goes into several volumes at once, the
// first of which (volumeLetter) is a card's partition: No is the default.
std::string WholeCardImageIntoVolumesText(int partitions, char volumeLetter, const TDriveChoice& card);

// The question before a whole card is backed up or restored.
std::string WholeCardConfirmationText(bool restoreMode, const TDriveChoice& card, const std::string& fileName);
