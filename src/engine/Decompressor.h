#pragma once
// The decompressing side of a copy: the format is chosen by the first bytes
// of the input, never by a file's name. Every gzip member in turn (as gzip
// and pigz read them), xz, zstd and bzip2 through their own readers, and
// failing all of these zlib data (RFC 1950). After the last member or
// stream, input that ends inside the signature of another one is an image
// cut there; other bytes are ignored, and counted unless all are zeros.
#include "compression/CompressionFormat.h"
#include "compression/DecompressionStream.h"
#include "compression/gzipWrap.h"
#include "engine/ReadBackStream.h"

#include <cstdint>
#include <memory>
#include <string>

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

    // The bytes after the data that were ignored, once Read has returned 0:
    // 0 when there were none or only zeros. (Input that ends inside the
    // signature of another member or stream is a cut image: Close raises.)
    uint64_t IgnoredBytes() const;

private:
    void NoteIgnored(const TRestOfInput& rest);

    TReadBackStream& FInput;
    TCompressionFormat FFormat = cfZlib;
    std::unique_ptr<TZDecompressionStream> FZlibReader; // gzip members or zlib data
    std::unique_ptr<TDecompressionStream> FReader;      // xz, zstd, bzip2
    bool FClosed = false;
    bool FEnded = false; // zlib data: its end and what follows were taken
    bool FCut = false;   // gzip: the input ends one byte into another member
    uint64_t FIgnoredBytes = 0;
};

// What the user is told about ignored bytes after the data: "13 bytes after
// the end of the gzip data were ignored."
std::string IgnoredBytesNotice(uint64_t bytes, TCompressionFormat format);
