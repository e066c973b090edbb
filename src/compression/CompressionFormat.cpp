/*
 * Names the compressed formats and tells them apart by the signatures at the start of the data.
 * Gzip, xz and zstd are judged by fixed magic bytes alone. Bzip2 also needs a valid block-size
 * digit and, when at least 10 bytes are given, the magic of a first block or of the end. The zlib
 * format has a name but CompressedFormatOf never returns it.
 */
#include "compression/CompressionFormat.h"

#include <cstring>

std::string CompressionFormatName(TCompressionFormat format)
{
    switch (format) {
    case cfGzip: return "gzip";
    case cfZlib: return "zlib";
    case cfXz: return "xz";
    case cfZstd: return "zstd";
    case cfBzip2: return "bzip2";
    case cfNone: break;
    }
    return {};
}

namespace {

// Data shorter than the signature never matches.
bool StartsWith(const uint8_t* bytes, size_t count, const void* signature, size_t length)
{
    return count >= length && std::memcmp(bytes, signature, length) == 0;
}

} // namespace

TCompressionFormat CompressedFormatOf(const uint8_t* bytes, size_t count)
{
    static const uint8_t kGzip[] = {0x1F, 0x8B, 0x08};
    static const uint8_t kXz[] = {0xFD, '7', 'z', 'X', 'Z', 0x00};
    static const uint8_t kZstd[] = {0x28, 0xB5, 0x2F, 0xFD};
    // bzip2: "BZh", the block size '1' to '9', then a block (pi) or the end (sqrt(pi)).
    static const uint8_t kBzip2Block[] = {0x31, 0x41, 0x59, 0x26, 0x53, 0x59};
    static const uint8_t kBzip2End[] = {0x17, 0x72, 0x45, 0x38, 0x50, 0x90};

    if (StartsWith(bytes, count, kGzip, sizeof kGzip))
        return cfGzip;
    if (StartsWith(bytes, count, kXz, sizeof kXz))
        return cfXz;
    if (StartsWith(bytes, count, kZstd, sizeof kZstd))
        return cfZstd;
    // Skippable zstd frames: magic 0x184D2A50 to 0x184D2A5F, little-endian.
    if (count >= 4 && (bytes[0] & 0xF0) == 0x50 && bytes[1] == 0x2A && bytes[2] == 0x4D && bytes[3] == 0x18)
        return cfZstd;
    if (count >= 4 && StartsWith(bytes, count, "BZh", 3) && bytes[3] >= '1' && bytes[3] <= '9') {
        // With fewer than 10 bytes the header alone decides. With 10 or more, bytes 4 to 9 must
        // hold one of the two magics.
        if (count < 10 || StartsWith(bytes + 4, count - 4, kBzip2Block, 6) || StartsWith(bytes + 4, count - 4, kBzip2End, 6))
            return cfBzip2;
    }
    return cfNone;
}
