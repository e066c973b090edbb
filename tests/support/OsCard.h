#pragma once
// A card laid out as small computers' systems ship on it: an MBR, a FAT
// boot partition and an ext4 root partition, files on both, behind a loop
// device that shows its partitions (losetup -P). There is no vfat driver to
// mount here, so the boot files go in with mtools and the root files with
// mkfs.ext4 -d; both are read back the same ways.
#include "support/TestSupport.h"

#include <cstdint>
#include <map>
#include <memory>
#include <string>

namespace testsupport {

struct TOsCardLayout {
    int64_t CardBytes = 96 << 20;
    int64_t BootBytes = 16 << 20;  // partition 1 from 1 MiB on; the root takes the rest
    bool BootIsExt4 = false;       // for tests that must mount both partitions
    int64_t RootFileBytes = 1 << 20;
};

class TOsCard {
public:
    TOsCard(const std::string& dir, const TOsCardLayout& layout);
    TOsCard(const TOsCard&) = delete;
    TOsCard& operator=(const TOsCard&) = delete;

    const std::string& Device() const { return FLoop->Device(); }
    std::string Partition(int number) const { return FLoop->Partition(number); }
    const std::string& ImagePath() const { return FImage; }
    // "E=/dev/loopNp1;F=/dev/loopNp2" for DRIVEWRIGHT_DRIVES.
    std::string Drives(char first = 'E') const;
    // Empty when every file of both partitions on device (this card's or
    // another holding a copy) reads back as written; else what differs.
    std::string FilesProblem(const std::string& device) const;

    // The files, by partition and path.
    std::map<std::string, std::vector<uint8_t>> BootFiles, RootFiles;

private:
    TTempDir FScratch;
    std::string FImage;
    TOsCardLayout FLayout;
    std::unique_ptr<TLoopDevice> FLoop;
};

// An image of a small card with its own partition table (an MBR and one
// FAT partition) such as a system image a user downloads: bytes in a file.
std::vector<uint8_t> SmallOsImage(const std::string& dir, int64_t bytes);

} // namespace testsupport
