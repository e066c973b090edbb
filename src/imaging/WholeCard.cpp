/*
 * Tells an image of a whole card from an image of one volume by its first bytes, and words the
 * questions and refusals that name such a card. PartitionTableEntries demands the 0x55AA mark,
 * tries a GPT header at 512- then 4096-byte sectors, rules out FAT, exFAT and NTFS boot sectors,
 * and only then reads the four MBR entries. Le32, Le64 and Holds are its little-endian and text
 * probes.
 */
#include "imaging/WholeCard.h"

#include "jobs/Job.h"
#include "platform/Translation.h"
#include "storage/Formatting.h"

#include <cstring>

namespace {

uint32_t Le32(const uint8_t* bytes)
{
    // The top byte is widened to uint32_t before its shift, so a byte of 0x80 or more does not
    // shift into an int's sign bit. The bytes 01 02 00 00 give 513.
    return bytes[0] | (bytes[1] << 8) | (bytes[2] << 16) | (static_cast<uint32_t>(bytes[3]) << 24);
}

uint64_t Le64(const uint8_t* bytes)
{
    return Le32(bytes) | (static_cast<uint64_t>(Le32(bytes + 4)) << 32);
}

bool Holds(const uint8_t* bytes, size_t count, size_t offset, const char* text)
{
    const size_t length = std::strlen(text);
    // The bounds are checked first, so a probe that would pass count gives false and nothing past
    // the buffer is compared.
    return offset + length <= count && std::memcmp(bytes + offset, text, length) == 0;
}

// The entries of a GPT whose header is at sectorBytes; nullopt when there is none.
std::optional<int> GptEntries(const uint8_t* bytes, size_t count, size_t sectorBytes)
{
    // 92 bytes cover every header field read below: the entry array's LBA at 72, the entry count
    // at 80 and each entry's size at 84.
    if (!Holds(bytes, count, sectorBytes, "EFI PART") || sectorBytes + 92 > count)
        return std::nullopt;
    const uint8_t* header = bytes + sectorBytes;
    const uint64_t entriesLba = Le64(header + 72);
    const uint32_t entryCount = Le32(header + 80);
    const uint32_t entryBytes = Le32(header + 84);
    int used = 0;
    // A header with too small entries or no array still counts as a GPT: the caller gets 0, not
    // nullopt, and PartitionTableEntries returns that 0.
    if (entryBytes < 128 || entriesLba == 0)
        return used;
    for (uint64_t i = 0; i < entryCount; ++i) {
        // This is the entry's byte offset in the image. With 4096-byte sectors, an array at LBA 2
        // holding 128 entries of 128 bytes ends at 8192 + 16384 = 24576, exactly
        // kPartitionTableProbeBytes.
        const uint64_t at = entriesLba * sectorBytes + i * entryBytes;
        if (at + 16 > count)
            break; // beyond what was read: a table this long is a table all the same
        static const uint8_t kUnused[16] = {};
        // An entry whose first 16 bytes, its type, are all zero is unused.
        if (std::memcmp(bytes + at, kUnused, 16) != 0)
            ++used;
    }
    return used;
}

} // namespace

std::optional<int> PartitionTableEntries(const uint8_t* bytes, size_t count)
{
    if (count < 512 || bytes[510] != 0x55 || bytes[511] != 0xAA)
        return std::nullopt;
    for (const size_t sectorBytes : {size_t{512}, size_t{4096}})
        if (const auto entries = GptEntries(bytes, count, sectorBytes))
            return entries;
    // A volume's boot sector: its file system names itself.
    if (Holds(bytes, count, 3, "NTFS    ") || Holds(bytes, count, 3, "EXFAT   ") || Holds(bytes, count, 54, "FAT") ||
        Holds(bytes, count, 82, "FAT32"))
        return std::nullopt;
    int used = 0;
    for (int i = 0; i < 4; ++i) {
        const uint8_t* entry = bytes + 446 + 16 * i;
        const uint8_t type = entry[4];
        if (entry[0] != 0x00 && entry[0] != 0x80)
            return std::nullopt; // boot code, not entries
        if (type == 0)
            continue;
        // A used entry with a zero start or zero length means the sector is no table at all, not a
        // table with that entry skipped.
        if (Le32(entry + 8) == 0 || Le32(entry + 12) == 0)
            return std::nullopt;
        ++used;
    }
    // Four empty entries count as no table either.
    if (used == 0)
        return std::nullopt;
    return used;
}

std::string WholeCardImageQuestionText(int partitions, const TDriveChoice& card, uint64_t cardBytes)
{
    return SubstituteParams(
        Tr("This image holds a whole card (partition table and %1 partitions). Write it to the whole card %2 (%3) instead?"),
        {partitions, DriveNameOf(card),
         FormatWithUnitsUnsigned(cardBytes, {Tr("bytes"), Tr("KB"), Tr("MB"), Tr("GB"), Tr("TB")}, 1024, 0)});
}

std::string WholeCardImageRefusalText(int partitions, char volumeLetter, const TDriveChoice& card)
{
    return SubstituteParams(Tr("This image holds a whole card (partition table and %1 partitions); written into drive "
                               "%2: alone it gives a card that does not start. Restore it to the whole card %3, or "
                               "give --into-volume to write it into %2: as asked."),
                            {partitions, volumeLetter, DriveNameOf(card)});
}

std::string WholeCardImageIntoVolumesText(int partitions, char volumeLetter, const TDriveChoice& card)
{
    return SubstituteParams(Tr("This image holds a whole card (partition table and %1 partitions), and drive %2: is "
                               "one partition of a card: written into it, the card will not start. A whole card such "
                               "as %3 is restored on its own.\r\n\r\nWrite the image into the chosen volumes all the "
                               "same?"),
                            {partitions, volumeLetter, DriveNameOf(card)});
}

// Restore names the file, then the card; backup names the card, then the file. The two texts
// therefore order their parameters differently.
std::string WholeCardConfirmationText(bool restoreMode, const TDriveChoice& card, const std::string& fileName)
{
    if (restoreMode)
        return SubstituteParams(Tr("Are you sure you wish to restore \r\n\r\n%1\r\n\r\nto %2? Its partition table "
                                   "and every partition on it are overwritten."),
                                {fileName, DriveWordsOf(card)});
    return SubstituteParams(Tr("Are you sure you wish to backup %1, partition table included, to:\r\n\r\n%2"),
                            {DriveWordsOf(card), fileName});
}
