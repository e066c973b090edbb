#pragma once
// The callbacks of the copy engines' older form. The loop that moves every
// job's blocks is RunTransfer (TransferLoop.h); CopyCallbackRun
// (RunContext.h) runs it with these.
#include <cstddef>
#include <cstdint>
#include <functional>

// Progress of both copy engines: called with 0 once both Locations are open,
// then after every block written with the running total. The handler assigns
// Cancel on every call; true stops the engine after that block.
using TCopyProgressCallback = std::function<void(int64_t BytesCopied, bool& Cancel)>;

// How far into its source a copy has read, before every progress call: a
// decompression's progress is best judged by the compressed bytes it has
// consumed, since the size of what it makes is known only at the end.
using TSourceProgressCallback = std::function<void(int64_t sourceBytes)>;

// Shown the bytes of a block as a target took them.
using TWriteStep = std::function<void(const char* buffer, size_t count)>;
