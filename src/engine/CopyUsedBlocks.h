#pragma once
// A backup of only the blocks a file system uses, into a raw image: the used
// ranges are read and written, every other stretch becomes a hole, so the
// image is a sparse file with the volume's full length that any tool reads
// and restores as it would a full one.
#include "engine/EngineErrors.h"
#include "storage/ByteRanges.h"
#include "storage/Locations.h"

#include <cstdint>

class TRunContext;

// Copies the first totalBytes of source into destination: used's ranges as
// a copy does, the rest as holes (zeros where the destination makes none).
// Returns the bytes the image holds up to (totalBytes when the source had
// them all); its length is the caller's to set. Raises as CopyRawData does.
int64_t CopyUsedBlocks(const Location& source, const Location& destination, const TByteRanges& used,
                       int64_t totalBytes, int64_t blockBytes, TRunContext& run);
