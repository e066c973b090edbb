#pragma once
// A backup of only the blocks a file system uses: the used ranges are read,
// every other stretch is zeros that are never read. In a raw image they are
// holes, so the image is a sparse file with the volume's full length that
// any tool reads and restores as it would a full one; in a gzip image they
// deflate to almost nothing, and the header's comment says what it holds.
#include "engine/EngineErrors.h"
#include "compression/CompressionLevel.h"
#include "storage/ByteRanges.h"
#include "storage/Locations.h"

#include <cstdint>
#include <string>

class TRunContext;

// Copies the first totalBytes of source into destination: used's ranges as
// a copy does, the rest as holes (zeros where the destination makes none).
// Returns the bytes the image holds up to (totalBytes when the source had
// them all); its length is the caller's to set. Raises as CopyRawData does.
int64_t CopyUsedBlocks(const Location& source, const Location& destination, const TByteRanges& used,
                       int64_t totalBytes, int64_t blockBytes, TRunContext& run);

// The gzip header comment (FCOMMENT) of such an image; gzip ignores it.
extern const char* const kUsedBlocksOnlyComment;

// The same into one gzip member at level (not None) named gzipName; the
// destination is replaced. Returns the bytes compressed.
int64_t CopyUsedBlocksCompressed(const Location& source, const Location& destination, const TByteRanges& used,
                                 int64_t totalBytes, TCompressionLevel level, const std::string& gzipName,
                                 int64_t blockBytes, TRunContext& run);
