#pragma once
// The two ends of a transfer. A source delivers a job's bytes block by block
// (a file or device, a pattern, a decoder); a target takes them (a file or
// device, an encoder, a comparer, a tee). Each end owns its I/O policy: its
// alignment, whether it goes past the page cache, what it gathers, how its
// file is opened and finished. RunTransfer (TransferLoop.h) moves the blocks
// between them.
//
// An I/O fault is a value, never an exception: an end reports the bytes it
// moved before the fault, the system's error and the byte it failed at, and
// the engine that ran the transfer turns that into its own message (a copy
// raises "Unable to read data from input", a capacity stage counts). Anything
// else an end raises (a decoder's "Data error") passes through the loop.
#include <cstddef>
#include <cstdint>

enum class TStepStop {
    ssNone,       // moved what it could; a source may give more
    ssEnd,        // a source: nothing follows these bytes
    ssFault,      // failed after Bytes: Error and AtByte say why and where
    ssDifference, // a comparer: the byte at AtByte is not the one expected
};

// What one step of an end did.
struct TStep {
    size_t Bytes = 0;
    TStepStop Stop = TStepStop::ssNone;
    // ssFault: the system's errno; 0 where it gave none (a generator that
    // could make no data).
    int Error = 0;
    // ssFault, ssDifference: the end's own offset of the first byte not
    // moved, or of the first byte that differs.
    int64_t AtByte = -1;
    // A source: how far into its input it has read after this step, where
    // that is not what it delivered (a decoder's compressed bytes); -1 when
    // it does not tell.
    int64_t InputBytes = -1;
    // A source: where the bytes are when they are not in the buffer it was
    // given (a repeated block, not copied); valid until its next Read.
    const char* Data = nullptr;
};

inline TStep FaultStep(size_t bytes, int error, int64_t atByte)
{
    return {bytes, TStepStop::ssFault, error, atByte};
}

class ITransferSource {
public:
    virtual ~ITransferSource() = default;
    // Delivers up to count bytes into buffer (page-aligned, count long). A
    // short block is no end: only ssEnd, or 0 bytes, is.
    virtual TStep Read(char* buffer, size_t count) = 0;
    // May the loop read ahead on a helper thread, past what the target will
    // take? Not from a pipe a user may be feeding, nor from a generator whose
    // every call counts.
    virtual bool ReadAheadAllowed() const { return true; }
};

class ITransferTarget {
public:
    virtual ~ITransferTarget() = default;
    // Takes count bytes, the next after those it took before. Fewer than
    // count only with a stop (a fault, a difference).
    virtual TStep Write(const char* data, size_t count) = 0;
    // Hands on what the target holds back (gathered bytes), at the end of a
    // transfer however it ended.
    virtual TStep Drain() { return {}; }
    // Drains, then puts everything taken so far on the medium, out of any
    // cache (the end of an erase pass). A target that keeps nothing back
    // only drains.
    virtual TStep Flush() { return Drain(); }
};
