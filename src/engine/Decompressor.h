#pragma once
// The decompressing side of a copy: the format is chosen by the first bytes
// of the input, never by a file's name. Every gzip member in turn (as gzip
// and pigz read them), xz, zstd and bzip2 through their own readers, and
// failing all of these zlib data (RFC 1950).
#include "compression/CompressionFormat.h"
#include "compression/DecompressionStream.h"
#include "compression/gzipWrap.h"
#include "engine/ReadBackStream.h"

#include <memory>

// Reads up to count bytes from source's position and goes back there;
// returns how many there were.
size_t PeekBytes(TStream& source, uint8_t* buffer, size_t count);

class TDecompressor {
public:
    // Reads from the start of input. An input without a single byte is no
    // image: "Stream error". A gzip header that cannot be read raises its
    // error here.
    explicit TDecompressor(TReadBackStream& input);

    // The bytes produced: fewer than count only at the end of the data.
    // Corrupt data raises the format's error ("Data error" for gzip and
    // zlib, "Corrupt xz data", ...).
    size_t Read(char* buffer, size_t count);

    // Checks that the data reached its end (a gzip member's trailer, the end
    // of zlib data or of the last stream): "Stream error", "Data error",
    // "Unexpected end of xz data", ...
    void Close();

    TCompressionFormat Format() const { return FFormat; }

private:
    TReadBackStream& FInput;
    TCompressionFormat FFormat = cfZlib;
    std::unique_ptr<TZDecompressionStream> FZlibReader; // gzip members or zlib data
    std::unique_ptr<TDecompressionStream> FReader;      // xz, zstd, bzip2
    bool FClosed = false;
};
