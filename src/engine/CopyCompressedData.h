#pragma once
#include "compression/gzipWrap.h"
#include "engine/CopyRawData.h"

#include <cstdint>
#include <string>

// The twin of CopyRawData for gzip images. Compress: reads Source from
// StartOffset, BlockSize bytes at a time (low 32 bits), at most MaxBytes
// (negative: the size of Source), into one gzip member on Destination named
// GzipFileName. Decompress: inflates a gzip member, or failing that zlib
// data, from the start of Source in 4,096-byte blocks, writing at most
// MaxBytes (negative: no limit). BytesCopied counts uncompressed bytes both
// ways. Destination is emptied first when it is a file.
//
// Returns true; every failure raises with the messages of CopyRawData, the
// gzip streams' errors ("Data error", "Stream error", "Stream write error",
// ...). Errors raised while closing the streams never replace the copy's own
// error. Bytes already written stay; a cancelled compression still ends with
// a complete member.
bool CopyCompressedData(const Location& Source, const Location& Destination, bool Compress,
                        TCompressionLevel CompressionLevel, int64_t StartOffset, const std::string& GzipFileName,
                        int64_t MaxBytes, int64_t BlockSize, const TCopyProgressCallback& progress);

// Bytes per read when decompressing, whatever BlockSize says.
constexpr size_t kDecompressBlockBytes = 4096;
