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

// zlib reading a gzip member or zlib data (told apart by the first bytes);
// false unless it reaches the end of the member.
bool Reference(const uint8_t* data, size_t size, std::vector<uint8_t>& out)
{
    z_stream z{};
    if (inflateInit2(&z, 15 + 32) != Z_OK)
        abort();
    z.next_in = const_cast<Bytef*>(data);
    z.avail_in = static_cast<uInt>(size);
    uint8_t chunk[65536];
    int status;
    do {
        z.next_out = chunk;
        z.avail_out = sizeof chunk;
        status = inflate(&z, Z_NO_FLUSH);
        out.insert(out.end(), chunk, chunk + (sizeof chunk - z.avail_out));
    } while (status == Z_OK);
    inflateEnd(&z);
    return status == Z_STREAM_END;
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

    // Where the formats allow a difference: an empty source is an empty
    // image to us, and we skip a gzip header CRC that zlib checks.
    const bool gzipHeaderCrc = size >= 4 && data[0] == 0x1F && data[1] == 0x8B && (data[3] & 0x02);
    if (size == 0 || gzipHeaderCrc)
        return 0;
    std::vector<uint8_t> expected;
    const bool reference = Reference(data, size, expected);
    if (ours != reference)
        abort();
    if (ours && ReadAll(destination.Fd) != expected)
        abort();
    return 0;
}
