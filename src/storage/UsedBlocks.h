#pragma once
// Which bytes of a volume its file system uses, read from the file system's
// own allocation maps: ext2/3/4 through libext2fs (its block bitmaps, with
// the groups whose bitmaps were never written), FAT12/16/32 from the first
// FAT, exFAT from its allocation bitmap. The boot area, every metadata area
// and reserved area count as used, as does whatever lies past the file
// system's end. A volume whose maps cannot be trusted is copied whole: the
// answer then says why.
#include "storage/ByteRanges.h"

#include <cstdint>
#include <string>

namespace platform {
class TFile;
}

struct TUsedBlocks {
    // The file system whose maps were read ("ext4", "FAT32", "exFAT"), or
    // empty: every byte is to be copied.
    std::string FileSystem;
    // With a file system: the bytes to copy; all others are free.
    TByteRanges Used;
    // Without one: why, as a clause ("its file system is none whose used
    // blocks can be read (ext2/3/4, FAT, exFAT)").
    std::string WholeReason;

    bool Whole() const { return FileSystem.empty(); }
};

// Reads the maps of the file system on an open volume of volumeBytes (a
// device, a virtual volume or an image file). Never raises for what the
// volume holds: a read that fails or a map that makes no sense is a
// WholeReason.
TUsedBlocks ReadUsedBlocks(platform::TFile& volume, int64_t volumeBytes);
