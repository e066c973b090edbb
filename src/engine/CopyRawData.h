#pragma once
#include "engine/BlockLoop.h"
#include "storage/Locations.h"

#include <cstdint>

// Copies raw bytes from source to destination, reading from StartOffset,
// BlockSize bytes at a time (low 32 bits used), writing at most MaxBytes
// (negative: no limit). The destination is opened without truncation, so a
// longer existing file keeps its tail. Returns true; every failure raises
// EKivError with one of "Can't open source", "Can't open destination",
// "Unable to write data to output", "User cancelled operation.". Nothing
// written is rolled back.
bool CopyRawData(const Location& source, const Location& destination, int64_t StartOffset, int64_t MaxBytes,
                 int64_t BlockSize, const TCopyProgressCallback& progress);

namespace platform {
class TFile;
}

// Ends a successful copy's destination: a device is flushed, for a card may
// be pulled once success is reported, then the handle is closed. A failure
// of either raises "Unable to write data to output", so a write error the
// cache held back never passes as success.
void FinishDestination(platform::TFile& destination);

// The engine messages, shared with the compressed copy engine.
extern const char* const kMsgCantOpenSource;
extern const char* const kMsgCantOpenDestination;
extern const char* const kMsgUnableToWrite;
extern const char* const kMsgUserCancelled;
