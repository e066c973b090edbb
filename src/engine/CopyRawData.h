#pragma once
#include "engine/BlockLoop.h"
#include "engine/Endpoints.h"
#include "platform/File.h"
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


// The most bytes one block may hold.
constexpr int64_t kMaxBlockBytes = int64_t{1} << 30;

// BlockSize as a byte count, or the buffer size message.
size_t CheckedBlockBytes(int64_t BlockSize);

// Opens a Location, or raises message with the path and reason as detail.
platform::TFile OpenOrRaise(const Location& location, platform::TAccess access, unsigned share,
                            platform::TDisposition disposition, const char* message, unsigned flags = 0);

// Raises message with the file's path and the system's reason; an
// interrupted transfer (the user's Ctrl+C) is the cancel.
[[noreturn]] void RaiseIoError(const char* message, const platform::TFile& file, int errorCode);

// Ends a successful copy's destination: a device or file is flushed to its
// medium, for a card may be pulled once success is reported, then the handle
// is closed. A failure of either raises "Unable to write data to output", so
// a write error the cache held back never passes as success.
void FinishDestination(platform::TFile& destination);
// The same for what finishing a copy's target gave (TFileTarget::Finish).
void RaiseUnlessFinished(const TStep& finished, const platform::TFile& destination);

struct TTransferResult;

// Raises what ended a copy's transfer unless it ended well (the end of the
// data or the limit): the source's fault as "Unable to read data from
// input", the target's as "Unable to write data to output" (no room, where
// the system gave no reason), a stop as "User cancelled operation.". The
// files name the path and tell a pulled card.
void RaiseCopyEnding(const TTransferResult& result, const platform::TFile& source,
                     const platform::TFile& destination);

// The engine messages, shared with the compressed copy engine.
extern const char* const kMsgCantOpenSource;
extern const char* const kMsgCantOpenDestination;
extern const char* const kMsgUnableToWrite;
extern const char* const kMsgUnableToRead;
extern const char* const kMsgUserCancelled;
extern const char* const kMsgBufferSize;
