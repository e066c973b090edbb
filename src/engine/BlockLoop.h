#pragma once
// The one block loop of the copy engines. The raw and the compressed copy
// differ only in where a block comes from and where it goes; the counting,
// the limit, the progress calls and the cancel check are the same, and live
// here once.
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

// What one read step delivered: Bytes (0 is the end of the data), and Last
// when the source has nothing more to give after these bytes.
struct TBlockRead {
    size_t Bytes = 0;
    bool Last = false;
};

// Fills at most count bytes of buffer. Raises the engine's error.
using TReadStep = std::function<TBlockRead(char* buffer, size_t count)>;
// Writes all count bytes of buffer or raises the engine's error.
using TWriteStep = std::function<void(const char* buffer, size_t count)>;

// Calls progress with 0, then moves blocks of blockBytes from read to write
// until the end of the data or maxBytes (negative: no limit) were written,
// calling progress after every block written. A cancel request raises
// "User cancelled operation." after its block. Returns the bytes written.
int64_t RunBlockLoop(size_t blockBytes, int64_t maxBytes, const TReadStep& read, const TWriteStep& write,
                     const TCopyProgressCallback& progress);
