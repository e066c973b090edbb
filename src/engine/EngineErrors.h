#pragma once
// What the copy engines raise, and the helpers that turn a failed open, a
// transfer's ending or a failed finish into it: one EKivError whose message
// is one of the texts below and whose detail names the path and the system's
// reason. A signal that stopped a blocked transfer (the user's Ctrl+C) is the
// cancel; a device that went away is told as such.
#include "engine/Endpoints.h"
#include "platform/File.h"
#include "storage/KivError.h"
#include "storage/Locations.h"

#include <cstddef>
#include <cstdint>

extern const char* const kMsgCantOpenSource;
extern const char* const kMsgCantOpenDestination;
extern const char* const kMsgUnableToWrite;
extern const char* const kMsgUnableToRead;
extern const char* const kMsgUserCancelled;
extern const char* const kMsgBufferSize;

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
