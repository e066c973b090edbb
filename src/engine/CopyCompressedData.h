#pragma once
#include "compression/CompressionLevel.h"
#include "engine/CopyRawData.h" // its twin: the same messages and callbacks

#include <cstdint>
#include <functional>
#include <string>

// The twin of CopyRawData for compressed images. Compress: reads Source from
// StartOffset, BlockSize bytes at a time (1 byte to 1 GiB), at most MaxBytes
// (negative: the size of Source), into one gzip member on Destination named
// GzipFileName. Decompress: the format is told by the first bytes of Source
// (NewDecoder): every gzip member in turn (as gzip does), or failing that
// zlib data, in 4,096-byte blocks; xz, zstd or bzip2 data in blocks of
// BlockSize; writing at most MaxBytes (negative: no limit). BytesCopied
// counts uncompressed bytes both ways. Destination is emptied first when it
// is a file. Source may be a pipe.
//
// Returns true; every failure raises with the messages of CopyRawData, the
// gzip streams' errors ("Data error", "Stream error", ...) or the other
// formats' ("Corrupt xz data", "Unexpected end of xz data", ...). An empty
// Source is no image: "Stream error". Errors raised while closing the streams never
// replace the copy's own error. Bytes already written stay; a member gets its
// trailer only when all its data was written, so a cancelled or failed
// compression leaves a member every reader calls cut.
bool CopyCompressedData(const Location& Source, const Location& Destination, bool Compress,
                        TCompressionLevel CompressionLevel, int64_t StartOffset, const std::string& GzipFileName,
                        int64_t MaxBytes, int64_t BlockSize, const TCopyProgressCallback& progress,
                        const TSourceProgressCallback& sourceProgress = nullptr);
// The same under a run, whose checkpoints take the bytes written and the
// bytes read from Source.
bool CopyCompressedData(const Location& Source, const Location& Destination, bool Compress,
                        TCompressionLevel CompressionLevel, int64_t StartOffset, const std::string& GzipFileName,
                        int64_t MaxBytes, int64_t BlockSize, TRunContext& run);

// Bytes per read when decompressing gzip or zlib data, whatever BlockSize says.
constexpr size_t kDecompressBlockBytes = 4096;

class TImageSource;

// A restore's copy from an image opened beforehand: decompressed as
// CopyCompressedData decompresses when decompress is set, else its bytes as
// they are in blocks of BlockSize, until the image ends, onto Destination
// (a file is emptied first, a device or volume written in place). Every
// block the destination took is also handed to written. An image that cannot
// be decompressed fails before Destination is opened. Closes the
// destination, then the image. Returns the bytes written; raises as
// CopyCompressedData. Bytes after the compressed data that were ignored are
// told in the image's Notice().
int64_t CopyImageData(TImageSource& image, const Location& Destination, bool decompress, int64_t BlockSize,
                      const TCopyProgressCallback& progress, const TSourceProgressCallback& sourceProgress,
                      const TWriteStep& written);
// The same under a run, whose checkpoints take the bytes written and the
// bytes read from the image.
int64_t CopyImageData(TImageSource& image, const Location& Destination, bool decompress, int64_t BlockSize,
                      TRunContext& run, const TWriteStep& written);
