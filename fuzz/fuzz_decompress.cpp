// Arbitrary bytes through the decompressing copy, as a restore would read
// them from an image file. Whatever the input, the copy either fails with a
// message or succeeds; it never crashes, hangs or reads out of bounds. When
// it succeeds, a reference reader must agree on the bytes, and the other way
// round (gzip members aside, see below): zlib's own gzip/zlib reader, and
// for xz, zstd and bzip2 their libraries fed the whole input at once
// (single-threaded for xz), so our buffering, refills, stream joins and end
// checks are what is compared.
//
// After each complete member or stream the references apply the rule for
// what follows: the format's signature begins the next one; input that ends
// part-way into that signature is a cut image (a failure); anything else
// (zeros, other bytes) is ignored, and the data read so far stands.
#include "compression/CompressionFormat.h"
#include "engine/CopyCompressedData.h"

#include <bzlib.h>
#include <lzma.h>
#include <zlib.h>
#include <zstd.h>

#include <algorithm>
#include <cstring>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <sys/mman.h>
#include <unistd.h>
#include <vector>

namespace {

struct TMemFile {
    int Fd;
    std::string Path;
    explicit TMemFile(const char* name) : Fd(memfd_create(name, 0)), Path("/proc/self/fd/" + std::to_string(Fd))
    {
        if (Fd < 0)
            abort();
    }
};

std::vector<uint8_t> ReadAll(int fd)
{
    std::vector<uint8_t> bytes(static_cast<size_t>(lseek(fd, 0, SEEK_END)));
    if (!bytes.empty() && pread(fd, bytes.data(), bytes.size(), 0) != static_cast<ssize_t>(bytes.size()))
        abort();
    return bytes;
}

// zlib reading gzip members or zlib data (told apart by the first bytes):
// every gzip member in turn, as gzip -d does, while what follows a member
// begins a new one; false unless each reaches its end, or when the input
// ends one byte into another member.
bool Reference(const uint8_t* data, size_t size, std::vector<uint8_t>& out)
{
    z_stream z{};
    if (inflateInit2(&z, 15 + 32) != Z_OK)
        abort();
    z.next_in = const_cast<Bytef*>(data);
    z.avail_in = static_cast<uInt>(size);
    const bool gzip = size >= 2 && data[0] == 0x1F && data[1] == 0x8B;
    uint8_t chunk[65536];
    for (;;) {
        int status;
        do {
            z.next_out = chunk;
            z.avail_out = sizeof chunk;
            status = inflate(&z, Z_NO_FLUSH);
            out.insert(out.end(), chunk, chunk + (sizeof chunk - z.avail_out));
        } while (status == Z_OK);
        if (status != Z_STREAM_END) {
            inflateEnd(&z);
            return false;
        }
        if (gzip && z.avail_in == 1 && z.next_in[0] == 0x1F) {
            inflateEnd(&z);
            return false;
        }
        if (!gzip || z.avail_in < 2 || z.next_in[0] != 0x1F || z.next_in[1] != 0x8B)
            break;
        inflateReset(&z);
    }
    inflateEnd(&z);
    return true;
}

// What follows a complete stream at data[at..size): how it goes on.
enum TAfterStream { asNext, asCut, asIgnored };

// signatureBytes, and whether count bytes (at most that) agree with it so far.
template <typename TMatches>
TAfterStream AfterStream(const uint8_t* data, size_t size, size_t& at, size_t signatureBytes, size_t paddingUnit,
                         TMatches matches)
{
    size_t zeros = 0;
    if (paddingUnit > 0)
        while (at + zeros < size && data[at + zeros] == 0)
            ++zeros;
    const size_t have = std::min(size - at - zeros, signatureBytes);
    if (have == 0)
        return asIgnored;
    if ((paddingUnit == 0 || zeros % paddingUnit == 0) && matches(data + at + zeros, have)) {
        at += zeros;
        return have == signatureBytes ? asNext : asCut;
    }
    return asIgnored;
}

// One stream at a time, as xz -d reads them with the padding between them.
bool ReferenceXz(const uint8_t* data, size_t size, std::vector<uint8_t>& out)
{
    static const uint8_t kMagic[] = {0xFD, '7', 'z', 'X', 'Z', 0x00};
    size_t at = 0;
    for (;;) {
        lzma_stream z = LZMA_STREAM_INIT;
        if (lzma_stream_decoder(&z, UINT64_MAX, 0) != LZMA_OK)
            abort();
        z.next_in = data + at;
        z.avail_in = size - at;
        uint8_t chunk[65536];
        lzma_ret status;
        do {
            z.next_out = chunk;
            z.avail_out = sizeof chunk;
            status = lzma_code(&z, LZMA_FINISH);
            out.insert(out.end(), chunk, chunk + (sizeof chunk - z.avail_out));
        } while (status == LZMA_OK);
        at = size - z.avail_in;
        lzma_end(&z);
        if (status != LZMA_STREAM_END)
            return false;
        const auto next = AfterStream(data, size, at, sizeof kMagic, 4, [](const uint8_t* bytes, size_t count) {
            return std::equal(bytes, bytes + count, kMagic);
        });
        if (next != asNext)
            return next == asIgnored;
    }
}

// Every frame in turn (skippable ones skipped) while what follows one begins another.
bool ReferenceZstd(const uint8_t* data, size_t size, std::vector<uint8_t>& out)
{
    ZSTD_DCtx* z = ZSTD_createDCtx();
    ZSTD_DCtx_setParameter(z, ZSTD_d_windowLogMax, 31);
    ZSTD_inBuffer in{data, size, 0};
    uint8_t chunk[65536];
    bool ok = false;
    for (;;) {
        ZSTD_outBuffer o{chunk, sizeof chunk, 0};
        const size_t status = ZSTD_decompressStream(z, &o, &in);
        if (ZSTD_isError(status))
            break;
        out.insert(out.end(), chunk, chunk + o.pos);
        if (status == 0) {
            size_t at = in.pos;
            const auto next = AfterStream(data, size, at, 4, 0, [](const uint8_t* bytes, size_t count) {
                static const uint8_t kFrame[] = {0x28, 0xB5, 0x2F, 0xFD};
                static const uint8_t kSkippable[] = {0x50, 0x2A, 0x4D, 0x18};
                return std::equal(bytes, bytes + count, kFrame) ||
                       ((bytes[0] & 0xF0) == 0x50 && std::equal(bytes + 1, bytes + count, kSkippable + 1));
            });
            if (next != asNext) {
                ok = next == asIgnored;
                break;
            }
            continue;
        }
        if (in.pos == in.size && o.pos < o.size)
            break; // the input ends inside a frame
    }
    ZSTD_freeDCtx(z);
    return ok;
}

// Every stream in turn while what follows one begins another.
bool ReferenceBzip2(const uint8_t* data, size_t size, std::vector<uint8_t>& out)
{
    size_t at = 0;
    for (;;) {
        bz_stream z{};
        if (BZ2_bzDecompressInit(&z, 0, 0) != BZ_OK)
            abort();
        z.next_in = const_cast<char*>(reinterpret_cast<const char*>(data + at));
        z.avail_in = static_cast<unsigned>(size - at);
        char chunk[65536];
        int status;
        do {
            z.next_out = chunk;
            z.avail_out = sizeof chunk;
            status = BZ2_bzDecompress(&z);
            out.insert(out.end(), chunk, chunk + (sizeof chunk - z.avail_out));
        } while (status == BZ_OK && (z.avail_in > 0 || z.avail_out == 0));
        at = size - z.avail_in;
        BZ2_bzDecompressEnd(&z);
        if (status != BZ_STREAM_END)
            return false;
        const auto next = AfterStream(data, size, at, 4, 0, [](const uint8_t* bytes, size_t count) {
            return std::equal(bytes, bytes + std::min<size_t>(count, 3), "BZh") &&
                   (count < 4 || (bytes[3] >= '1' && bytes[3] <= '9'));
        });
        if (next != asNext)
            return next == asIgnored;
    }
}

// Could any gzip member of the input carry a header CRC (FHCRC)?
bool MayHoldHeaderCrc(const uint8_t* data, size_t size)
{
    if (size < 4 || data[0] != 0x1F || data[1] != 0x8B)
        return false;
    for (size_t at = 0; at + 3 < size; ++at)
        if (data[at] == 0x1F && data[at + 1] == 0x8B && data[at + 2] == 8 && (data[at + 3] & 0x02))
            return true;
    return false;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static TMemFile source("fuzz-source"), destination("fuzz-destination");
    if (ftruncate(source.Fd, 0) != 0 || (size > 0 && pwrite(source.Fd, data, size, 0) != static_cast<ssize_t>(size)))
        abort();

    bool ours = true;
    try {
        CopyCompressedData(source.Path, destination.Path, false, clDefault, 0, "", -1, 4096, nullptr);
    } catch (const EKivError&) {
        ours = false;
    }
    // Any other exception escapes and is reported as a crash: the engine
    // must turn every failure into its message.

    // Where the formats allow a difference: we skip the header CRC of a gzip
    // member, which zlib checks.
    if (MayHoldHeaderCrc(data, size))
        return 0;
    // The reader is chosen as the engine chooses it: two bytes make gzip,
    // then the signatures, then zlib.
    std::vector<uint8_t> expected;
    const bool gzip = size >= 2 && data[0] == 0x1F && data[1] == 0x8B;
    const TCompressionFormat format = gzip ? cfGzip : CompressedFormatOf(data, std::min(size, kFormatSignatureBytes));
    bool reference = false;
    switch (format) {
    case cfXz: reference = ReferenceXz(data, size, expected); break;
    case cfZstd: reference = ReferenceZstd(data, size, expected); break;
    case cfBzip2: reference = ReferenceBzip2(data, size, expected); break;
    default: reference = Reference(data, size, expected); break;
    }
    // Whatever the reference reads must be read alike. A gzip member that
    // zlib refuses may still be read (ISA-L inflates them and is laxer about
    // some malformed Huffman tables), but only once its CRC-32 and length
    // matched, which the engine checks for every member.
    if (reference && !ours)
        abort();
    if (!reference && ours && format != cfGzip)
        abort();
    if (reference && ReadAll(destination.Fd) != expected)
        abort();
    return 0;
}
