// Arbitrary bytes through the decompressing copy, as a restore would read
// them from an image file. Whatever the input, the copy either fails with a
// message or succeeds; it never crashes, hangs or reads out of bounds. When
// it succeeds, zlib's own gzip/zlib reader must agree on the bytes, and the
// other way round.
#include "engine/CopyCompressedData.h"

#include <zlib.h>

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
// begins a new one; false unless each reaches its end.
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
        if (!gzip || z.avail_in < 2 || z.next_in[0] != 0x1F || z.next_in[1] != 0x8B)
            break;
        inflateReset(&z);
    }
    inflateEnd(&z);
    return true;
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
    std::vector<uint8_t> expected;
    const bool reference = Reference(data, size, expected);
    if (ours != reference)
        abort();
    if (ours && ReadAll(destination.Fd) != expected)
        abort();
    return 0;
}
