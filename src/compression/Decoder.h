#pragma once
// What reads a compressed image: one interface for every format's reader,
// and the one place that picks the reader. The format is told by the first
// bytes of the input, never by a file's name: every gzip member in turn (as
// gzip and pigz read them), xz, zstd and bzip2 through their own readers
// (DecompressionStream.h), and failing all of these zlib data (RFC 1950).
// After the last member or stream, input that ends inside the signature of
// another one is an image cut there; other bytes are ignored, and counted
// unless all are zeros.
#include "compression/CompressionFormat.h"
#include "compression/Stream.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

class IDecoder {
public:
    virtual ~IDecoder() = default;
    // The bytes produced: fewer than count only at the end of the data, 0
    // from then on. Corrupt data raises the format's error ("Data error" for
    // gzip and zlib, "Corrupt xz data", ...).
    virtual size_t Read(void* buffer, size_t count) = 0;
    // Checks that the data reached its end (a gzip member's trailer, the end
    // of zlib data or of the last stream): "Stream error", "Data error",
    // "Unexpected end of xz data", ...
    virtual void Close() = 0;
    virtual TCompressionFormat Format() const = 0;
    // The bytes after the data that were ignored, once Read has returned 0:
    // 0 when there were none or only zeros.
    virtual uint64_t IgnoredBytes() const = 0;
};

// The reader of the format the first bytes of input name, from its start;
// input must be able to go back to its start after the look (a pipe through
// a TReadBackStream). Two bytes make a gzip member, as gzip itself decides;
// then the signatures of CompressedFormatOf; failing all, zlib data. An input
// without a single byte is no image: "Stream error". A gzip header that
// cannot be read raises its error here.
std::unique_ptr<IDecoder> NewDecoder(TStream& input);
// The reader of format (gzip, zlib, xz, zstd or bzip2) over input, from its
// current position. Raises when the library cannot be set up.
std::unique_ptr<IDecoder> NewDecoder(TCompressionFormat format, TStream& input);

// Reads up to count bytes from source's position and goes back there;
// returns how many there were.
size_t PeekBytes(TStream& source, uint8_t* buffer, size_t count);

// What the user is told about ignored bytes after the data: "13 bytes after
// the end of the gzip data were ignored."
std::string IgnoredBytesNotice(uint64_t bytes, TCompressionFormat format);
