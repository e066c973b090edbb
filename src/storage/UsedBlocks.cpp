/*
 * Finds which byte ranges of a raw volume hold data. ReadUsedBlocks reads the first 4096 bytes,
 * recognises ext2/3/4, exFAT or FAT by their signatures, and hands off to the matching reader.
 * Each reader returns used ranges in Used and a FileSystem name, or sets WholeReason when the
 * volume must be taken as used throughout. Readers either set WholeReason and return, or throw
 * EMapUnusable from deep inside, which ReadUsedBlocks turns into a WholeReason. A successful
 * reader also marks the metadata in front and any bytes past the file system's end as used.
 */
#include "storage/UsedBlocks.h"

#include "platform/File.h"
#include "platform/Translation.h"
#include "storage/Formatting.h"

#if DW_HAVE_EXT2FS
#include <ext2fs/ext2fs.h>
// com_err declares its functions without C linkage.
extern "C" {
#include <et/com_err.h>
}
#endif

#include <cstring>
#include <stdexcept>
#include <vector>

namespace {

// A map that cannot be trusted: its reason ends the reading.
struct EMapUnusable : std::runtime_error {
    using std::runtime_error::runtime_error;
};

using TBytes = std::vector<uint8_t>;

// Loops because ReadAt may return fewer bytes than asked. A read error or a zero-byte read ends
// the whole reading through EMapUnusable, so a caller never gets a short buffer.
TBytes ReadBytes(platform::TFile& volume, int64_t offset, size_t count)
{
    TBytes bytes(count);
    size_t done = 0;
    while (done < count) {
        const platform::TIoResult read = volume.ReadAt(bytes.data() + done, count - done, offset + static_cast<int64_t>(done));
        if (!read.Ok())
            throw EMapUnusable(SubstituteParams(Tr("its allocation maps could not be read (%1)"), {std::strerror(read.Error)}));
        if (read.Bytes == 0)
            throw EMapUnusable(Tr("its allocation maps lie past the volume's end"));
        done += read.Bytes;
    }
    return bytes;
}

// Little-endian values built from single bytes, so host byte order and alignment play no part.
uint16_t U16(const TBytes& b, size_t at) { return static_cast<uint16_t>(b[at] | b[at + 1] << 8); }
uint32_t U32(const TBytes& b, size_t at) { return U16(b, at) | static_cast<uint32_t>(U16(b, at + 2)) << 16; }
uint64_t U64(const TBytes& b, size_t at) { return U32(b, at) | static_cast<uint64_t>(U32(b, at + 4)) << 32; }

std::string Damaged(const std::string& fileSystem, const std::string& why)
{
    return SubstituteParams(Tr("its %1 file system is damaged (%2)"), {fileSystem, why});
}

#if DW_HAVE_EXT2FS
// ext2/3/4: libext2fs reads the bitmaps; for a group whose bitmap was never
// written (uninit_bg, metadata_csum) it marks the group's own metadata.
TUsedBlocks ReadExt(platform::TFile& volume, int64_t volumeBytes)
{
    TUsedBlocks result;
    // ext2fs_open takes a name, so the descriptor of the volume already open is passed through
    // /proc/self/fd instead of the device path being opened again.
    const std::string path = "/proc/self/fd/" + std::to_string(volume.Fd());
    ext2_filsys fs = nullptr;
    errcode_t error = ext2fs_open(path.c_str(), EXT2_FLAG_64BITS, 0, 0, unix_io_manager, &fs);
    if (error != 0) {
        result.WholeReason = Damaged("ext", error_message(error));
        return result;
    }
    struct TClose {
        ext2_filsys& Fs;
        ~TClose() { ext2fs_close_free(&Fs); }
    } close{fs};

    ext2_super_block* super = fs->super;
    // Changes still in the journal or known errors: the bitmaps may not
    // tell the truth.
    if (ext2fs_has_feature_journal_needs_recovery(super)) {
        result.WholeReason = Tr("its ext file system's journal holds changes not yet written back");
        return result;
    }
    if (super->s_state & EXT2_ERROR_FS) {
        result.WholeReason = Tr("its ext file system is marked as having errors");
        return result;
    }
    const int64_t blockBytes = fs->blocksize;
    const blk64_t blockCount = ext2fs_blocks_count(super);
    // A superblock that claims more bytes than the volume has would put bitmaps or used ranges
    // outside it.
    if (static_cast<int64_t>(blockCount) * blockBytes > volumeBytes) {
        result.WholeReason = Damaged("ext", Tr("it claims more blocks than the volume holds"));
        return result;
    }
    error = ext2fs_read_block_bitmap(fs);
    if (error != 0) {
        result.WholeReason = Damaged("ext", error_message(error));
        return result;
    }

    // The boot area and the superblock, also before the first data block.
    result.Used.Add(0, std::max<int64_t>(4096, super->s_first_data_block * blockBytes));
    blk64_t start = super->s_first_data_block;
    const blk64_t last = blockCount - 1;
    // Walks runs of set bits. Each pass finds the next used block and the first free one after it,
    // and adds that run in bytes; with no free block before the end, the run reaches last. For
    // example, blocks 5 to 9 set give set 5 and clear 10, so 5 blocks are added from 5 *
    // blockBytes.
    while (start <= last) {
        blk64_t set = 0;
        if (ext2fs_find_first_set_block_bitmap2(fs->block_map, start, last, &set) != 0)
            break;
        blk64_t clear = 0;
        if (ext2fs_find_first_zero_block_bitmap2(fs->block_map, set, last, &clear) != 0)
            clear = last + 1;
        result.Used.Add(static_cast<int64_t>(set) * blockBytes, static_cast<int64_t>(clear - set) * blockBytes);
        start = clear;
    }
    const int64_t fsEnd = static_cast<int64_t>(blockCount) * blockBytes;
    result.Used.Add(fsEnd, volumeBytes - fsEnd);
    // extents or flex_bg mean ext4; otherwise a journal means ext3.
    result.FileSystem = ext2fs_has_feature_extents(super) || ext2fs_has_feature_flex_bg(super) ? "ext4"
                        : ext2fs_has_feature_journal(super)                                     ? "ext3"
                                                                                                : "ext2";
    return result;
}
#else
// Where libext2fs is not available (Windows), ext2/3/4 volumes are copied whole.
TUsedBlocks ReadExt(platform::TFile&, int64_t)
{
    TUsedBlocks result;
    result.WholeReason = "its ext2/3/4 file system cannot be read on Windows";
    return result;
}
#endif

// The ext2/3/4 superblock's magic number.
constexpr uint16_t kExtMagic = 0xEF53;

bool PowerOfTwo(uint32_t n) { return n != 0 && (n & (n - 1)) == 0; }

// Does the first sector hold a FAT boot sector's parameter block?
bool LooksLikeFat(const TBytes& boot)
{
    // Accepts the sector only when the fields ReadFat divides by or sizes with are plausible. That
    // means the first-byte and signature checks, a sector size from 512 to 4096 that is a power of
    // two, and a power-of-two cluster size, which also keeps the division by clusterSectors away
    // from zero. The reserved sectors and FAT count must be nonzero, and the FAT size and total
    // sectors must be set in their 16- or 32-bit field.
    const uint16_t sectorBytes = U16(boot, 11);
    return (boot[0] == 0xEB || boot[0] == 0xE9) && boot[510] == 0x55 && boot[511] == 0xAA &&
           sectorBytes >= 512 && sectorBytes <= 4096 && PowerOfTwo(sectorBytes) && PowerOfTwo(boot[13]) &&
           U16(boot, 14) != 0 && boot[16] != 0 && (U16(boot, 22) != 0 || U32(boot, 36) != 0) &&
           (U16(boot, 19) != 0 || U32(boot, 32) != 0);
}

// FAT12/16/32: the reserved sectors, the FATs and the root folder are
// metadata; a cluster is used when its FAT entry is not 0.
TUsedBlocks ReadFat(platform::TFile& volume, int64_t volumeBytes, const TBytes& boot)
{
    const int64_t sectorBytes = U16(boot, 11);
    const int64_t clusterSectors = boot[13];
    const int64_t reservedSectors = U16(boot, 14);
    const int64_t fatCount = boot[16];
    // Root entries are 32 bytes, rounded up to whole sectors: 512 entries at 512 bytes per sector
    // give 32 sectors, and a count of 0 gives none.
    const int64_t rootSectors = (U16(boot, 17) * 32 + sectorBytes - 1) / sectorBytes;
    const int64_t fatSectors = U16(boot, 22) != 0 ? U16(boot, 22) : U32(boot, 36);
    const int64_t totalSectors = U16(boot, 19) != 0 ? U16(boot, 19) : U32(boot, 32);
    const int64_t dataSector = reservedSectors + fatCount * fatSectors + rootSectors;
    TUsedBlocks result;
    if (dataSector >= totalSectors || totalSectors * sectorBytes > volumeBytes) {
        result.WholeReason = Damaged("FAT", Tr("its boot sector describes areas past the volume's end"));
        return result;
    }
    const int64_t clusterCount = (totalSectors - dataSector) / clusterSectors;
    // The FAT width follows from the cluster count alone, not from any label in the boot sector.
    const int bits = clusterCount < 4085 ? 12 : clusterCount < 65525 ? 16 : 32;
    const int64_t fatBytes = fatSectors * sectorBytes;
    // The FAT needs an entry for each cluster plus the two leading ones, hence clusterCount + 2;
    // 4000 FAT12 clusters need 6003 bytes.
    if ((clusterCount + 2) * bits / 8 > fatBytes) {
        result.WholeReason = Damaged("FAT", Tr("its FAT is too small for its clusters"));
        return result;
    }
    const TBytes fat = ReadBytes(volume, reservedSectors * sectorBytes, static_cast<size_t>(fatBytes));
    result.Used.Add(0, dataSector * sectorBytes);
    const int64_t clusterBytes = clusterSectors * sectorBytes;
    for (int64_t cluster = 2; cluster < clusterCount + 2; ++cluster) {
        uint32_t entry = 0;
        if (bits == 12) {
            // FAT12 packs two entries into three bytes. Cluster 2 starts at byte 3 and takes the
            // low 12 bits of the pair; cluster 3 starts at byte 4 and takes the high 12 bits.
            const uint16_t pair = U16(fat, static_cast<size_t>(cluster * 3 / 2));
            entry = cluster & 1 ? pair >> 4 : pair & 0xFFF;
        } else if (bits == 16) {
            entry = U16(fat, static_cast<size_t>(cluster * 2));
        } else {
            entry = U32(fat, static_cast<size_t>(cluster * 4)) & 0x0FFFFFFF;
        }
        // Any nonzero entry makes the cluster used, end and bad marks included.
        if (entry != 0)
            result.Used.Add(dataSector * sectorBytes + (cluster - 2) * clusterBytes, clusterBytes);
    }
    const int64_t heapEnd = dataSector * sectorBytes + clusterCount * clusterBytes;
    result.Used.Add(heapEnd, volumeBytes - heapEnd);
    result.FileSystem = "FAT" + std::to_string(bits);
    return result;
}

// exFAT: everything before the cluster heap is metadata; the allocation
// bitmap, found in the root folder, says which clusters are used (also for
// files whose clusters the FAT does not chain).
TUsedBlocks ReadExfat(platform::TFile& volume, int64_t volumeBytes, const TBytes& boot)
{
    TUsedBlocks result;
    const int sectorShift = boot[108];
    const int clusterShift = boot[109];
    // Both sizes are stored as powers of two: sectors from 512 to 4096 bytes pass, and clusters up
    // to 2^25 bytes.
    if (sectorShift < 9 || sectorShift > 12 || sectorShift + clusterShift > 25) {
        result.WholeReason = Damaged("exFAT", Tr("its boot sector gives no valid sector or cluster size"));
        return result;
    }
    const int64_t sectorBytes = int64_t{1} << sectorShift;
    const int64_t clusterBytes = sectorBytes << clusterShift;
    const int64_t fatOffset = U32(boot, 80) * sectorBytes;
    const int64_t heapOffset = U32(boot, 88) * sectorBytes;
    const int64_t clusterCount = U32(boot, 92);
    const uint32_t rootCluster = U32(boot, 96);
    // The FAT must also start before the heap, since readChain reads chain entries from fatOffset.
    if (heapOffset + clusterCount * clusterBytes > volumeBytes || fatOffset >= heapOffset) {
        result.WholeReason = Damaged("exFAT", Tr("its boot sector describes areas past the volume's end"));
        return result;
    }
    const auto clusterOffset = [&](uint32_t cluster) { return heapOffset + (int64_t{cluster} - 2) * clusterBytes; };
    const auto validCluster = [&](uint32_t cluster) { return cluster >= 2 && cluster < clusterCount + 2; };
    // The clusters of a chain, for at most bytes (all of them when whole):
    // the FAT's chain, or contiguous clusters where the FAT holds none.
    constexpr uint32_t kEndOfChain = 0xFFFFFFF8;
    const auto readChain = [&](uint32_t cluster, int64_t bytes, bool whole) {
        TBytes data;
        // steps is capped at clusterCount so that a looping chain ends. A value at or above
        // kEndOfChain stops the chain, and a FAT entry of 0 is read as the next cluster in line.
        for (int64_t steps = 0; bytes > 0 && steps <= clusterCount && cluster < kEndOfChain; ++steps) {
            if (!validCluster(cluster))
                throw EMapUnusable(Damaged("exFAT", Tr("a folder or its bitmap leaves the cluster heap")));
            const TBytes piece = ReadBytes(volume, clusterOffset(cluster), static_cast<size_t>(std::min(bytes, clusterBytes)));
            data.insert(data.end(), piece.begin(), piece.end());
            bytes -= static_cast<int64_t>(piece.size());
            const uint32_t next = U32(ReadBytes(volume, fatOffset + int64_t{cluster} * 4, 4), 0);
            cluster = next == 0 ? cluster + 1 : next;
        }
        if (whole && bytes > 0)
            throw EMapUnusable(Damaged("exFAT", Tr("its allocation bitmap's chain ends early")));
        return data;
    };

    // The root folder's first 64 clusters at most: the bitmap's entry comes first.
    const TBytes root = readChain(rootCluster, clusterBytes * 64, false);
    bool found = false;
    // Entries are 32 bytes and a zero first byte ends the folder; only entries whose first byte is
    // 0x81 are read as bitmaps.
    for (size_t at = 0; at + 32 <= root.size() && root[at] != 0x00; at += 32) {
        if (root[at] != 0x81)
            continue;
        // Every bitmap counts (TexFAT keeps two): a cluster either marks is used.
        const int64_t bitmapBytes = static_cast<int64_t>(U64(root, at + 24));
        // The bitmap needs one bit per cluster, rounded up, so 100 clusters need 13 bytes; only
        // that much is read even when the entry gives more.
        if (bitmapBytes < (clusterCount + 7) / 8)
            throw EMapUnusable(Damaged("exFAT", Tr("its allocation bitmap is too short")));
        const TBytes bitmap = readChain(U32(root, at + 20), (clusterCount + 7) / 8, true);
        // Bit index % 8 of byte index / 8 stands for the heap's index-th cluster, which sits at
        // heapOffset + index * clusterBytes.
        for (int64_t index = 0; index < clusterCount; ++index)
            if (bitmap[static_cast<size_t>(index / 8)] >> (index % 8) & 1)
                result.Used.Add(heapOffset + index * clusterBytes, clusterBytes);
        found = true;
    }
    if (!found) {
        result.WholeReason = Damaged("exFAT", Tr("its root folder holds no allocation bitmap"));
        return result;
    }
    // Everything before the heap, boot region and FAT included, counts as used, and so does every
    // byte past the heap's end.
    result.Used.Add(0, heapOffset);
    const int64_t heapEnd = heapOffset + clusterCount * clusterBytes;
    result.Used.Add(heapEnd, volumeBytes - heapEnd);
    result.FileSystem = "exFAT";
    return result;
}

} // namespace

TUsedBlocks ReadUsedBlocks(platform::TFile& volume, int64_t volumeBytes)
{
    try {
        // The head read below needs 4096 bytes, and the ext test looks at byte 1080 inside it.
        if (volumeBytes < 4096)
            throw EMapUnusable(Tr("the volume is too small to hold a file system"));
        const TBytes head = ReadBytes(volume, 0, 4096);
        // ext is recognised by the superblock magic, exFAT by the name at byte 3, and FAT by
        // LooksLikeFat.
        if (U16(head, 1024 + 56) == kExtMagic)
            return ReadExt(volume, volumeBytes);
        if (std::memcmp(head.data() + 3, "EXFAT   ", 8) == 0)
            return ReadExfat(volume, volumeBytes, head);
        if (LooksLikeFat(head))
            return ReadFat(volume, volumeBytes, head);
        throw EMapUnusable(Tr("its file system is none whose used blocks can be read (ext2/3/4, FAT, exFAT)"));
    } catch (const EMapUnusable& unusable) {
        TUsedBlocks whole;
        whole.WholeReason = unusable.what();
        return whole;
    }
}
