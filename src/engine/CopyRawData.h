#pragma once
// The raw copy engine: bytes from one Location to another, as they are.
#include "engine/BlockLoop.h"
#include "engine/EngineErrors.h" // the messages it raises
#include "storage/Locations.h"

#include <cstdint>

// Copies raw bytes from source to destination, reading from StartOffset,
// BlockSize bytes at a time (1 byte to 1 GiB), writing at most MaxBytes
// (negative: no limit). The destination is opened without truncation, so a
// longer existing file keeps its tail. Returns true; every failure raises
// EKivError with one of "Can't open source", "Can't open destination",
// "Unable to read data from input" (a read that fails, which is never taken
// for the end of the data), "Unable to write data to output", "User
// cancelled operation." or the buffer size message, with the path and the
// system's reason as its detail where there is one. Nothing written is
// rolled back.
bool CopyRawData(const Location& source, const Location& destination, int64_t StartOffset, int64_t MaxBytes,
                 int64_t BlockSize, const TCopyProgressCallback& progress);

class TRunContext;

// The same under a run: its checkpoints take the bytes written (0 first),
// and a stop asked at the first one acts after the first block, as a Cancel
// in the callback does.
bool CopyRawData(const Location& source, const Location& destination, int64_t StartOffset, int64_t MaxBytes,
                 int64_t BlockSize, TRunContext& run);
