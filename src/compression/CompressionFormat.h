#pragma once
// The compressed formats an image may come in, told apart by their first
// bytes, never by the file's name.
#include <cstddef>
#include <cstdint>
#include <string>

enum TCompressionFormat { cfNone, cfGzip, cfZlib, cfXz, cfZstd, cfBzip2 };

// "gzip", "zlib", "xz", "zstd", "bzip2"; empty for cfNone.
std::string CompressionFormatName(TCompressionFormat format);

// How many first bytes CompressedFormatOf looks at, at most.
constexpr size_t kFormatSignatureBytes = 10;

// The format whose signature the data starts with: a gzip member of deflate
// data, an xz stream, a zstd frame (skippable ones too), a bzip2 stream (its
// header and, where that many bytes are given, the magic of its first block
// or of its end). cfNone otherwise; zlib data is never named, as its two
// header bytes are too common at the start of an image to tell anything.
TCompressionFormat CompressedFormatOf(const uint8_t* bytes, size_t count);
