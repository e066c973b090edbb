#pragma once
// The one loop that moves blocks from a source to a target, for every job:
// the copies and restores, each overwrite pass (a pattern into a device),
// both capacity stages (a pattern into a device until it refuses; the device
// into a comparer), the read-back after writing (the device into a comparer
// of digests).
//
// What it does, in order:
// - A checkpoint at 0 before the first read. A stop asked there ends the
//   transfer before anything is read, unless CancelAtStart is false (the
//   copy engines' callback contract: it acts after the first block).
// - Blocks of BlockBytes are read from the source, cut to what is left of
//   LimitBytes, and given to the target. A short block is no end of the
//   data; only ssEnd or a block of 0 bytes is.
// - After every block the target took: a checkpoint with the running total
//   (and how far the source has read into its input). Then, in this order:
//   a stop asked there ends the transfer (teCancelled, also at the limit or
//   the end of the data); reaching LimitBytes (teLimit); the source's ssEnd
//   (teEndOfData) or its fault (teSourceFailed). With LimitBytes 0 one block
//   is read, none is taken, and the checkpoint after it reports 0.
// - A source's fault ends the transfer after the bytes it delivered with
//   it were taken; bytes read ahead never pass a fault.
// - A target that takes fewer bytes than given, or stops, ends the transfer
//   at once, with no checkpoint for that block: teTargetRefused (a device
//   refused a write: the end of a capacity stage, or a copy's write error)
//   or teDifference (a comparer).
// - On every ending, also when an end raises, what the target holds back is
//   drained. A drain that fails turns an end of the data or the limit into
//   teTargetRefused; a difference it finds (a comparer's last part of a
//   chunk) comes before those and before a source's fault. Neither replaces
//   a cancel, nor an exception under way.
// - Checkpoints, writes and the cancel stay on the calling thread. With
//   read-ahead the source is read on one helper thread (TReadAhead), and
//   what the user sees is the same as without it.
// - Anything else the source, target or run raises passes through unchanged
//   (a source's after every block before it was taken). The loop opens and
//   closes nothing: the engine finishes its target and turns the result into
//   its own messages.
#include "engine/Endpoints.h"
#include "engine/ReadAhead.h"
#include "engine/RunContext.h"

#include <cstddef>
#include <cstdint>

struct TTransferOptions {
    size_t BlockBytes = 1u << 20; // bytes asked of the source per read
    int64_t LimitBytes = -1;      // the most bytes the target takes; negative: no limit
    bool ReadAhead = true;        // read ahead where the source allows it
    // The most memory read-ahead may take beyond one block. A deep ring
    // evens out a source and a target that stall in turn (a copy between
    // two devices); where one side sets the pace, one block ahead is all it
    // takes, and fresh memory costs a page fault per page on some machines.
    size_t ReadAheadBytes = kReadAheadBytes;
    bool CancelAtStart = true;    // a stop at the first checkpoint ends the transfer at once
};

enum class TTransferEnd {
    teEndOfData,     // the source had no more bytes
    teLimit,         // the target took LimitBytes
    teCancelled,     // a checkpoint asked to stop
    teSourceFailed,  // the source failed: Error, AtByte (in the source)
    teTargetRefused, // the target took less or failed: Error, AtByte (in the target)
    teDifference,    // a comparer found other bytes: AtByte (in the target)
};

struct TTransferResult {
    int64_t Bytes = 0; // the bytes the target took
    TTransferEnd End = TTransferEnd::teEndOfData;
    int Error = 0;       // teSourceFailed, teTargetRefused: the system's errno (0: it gave none)
    int64_t AtByte = -1; // teSourceFailed, teTargetRefused, teDifference: where, in the end's own offsets
    int64_t InputBytes = 0; // how far into its input the source had read with the last block taken
};

TTransferResult RunTransfer(ITransferSource& source, ITransferTarget& target, const TTransferOptions& options,
                            TRunContext& run);
