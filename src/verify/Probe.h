#pragma once
// The capacity probe: finds in seconds how much a card really stores by
// writing a few hundred blocks at chosen addresses and reading them back,
// where the capacity test writes and reads the whole card.
//
// How it goes:
// 1. Blocks at address 0, at every power of two and at the last block are
//    written, highest first, so that 0 goes last. A card that drops the high
//    address bits (wraps at a power of two) returns block 0's block at every
//    address from its real size on; one that loses writes returns zeros or
//    other bytes there.
// 2. The card's write cache: those blocks are read back at once, and again
//    after ever longer stretches elsewhere were written (each block read and
//    written back as it was). A block that turns bad shows a cache hiding the
//    loss; from then on every read-back waits for a stretch as long as the
//    cache. Where no block turns bad, a cache of the largest size is assumed.
// 3. A wrapped write reveals two addresses the card stores in one place; the
//    wrap's period divides their distance, and one more round (the distance
//    divided by powers of its prime factors, the lower address written last)
//    finds it exactly, whatever the real size.
// 4. Otherwise the lowest bad block and the highest good one below it bound
//    the real size; rounds of 31 blocks between them narrow it to one block.
// 5. A card where every block came back is searched for a wrap at a size
//    that is no power of two: a stretch at its top is written, and blocks one
//    stretch apart below it are read; a wrap lands the stretch on one of them.
//
// Every block written is first read and saved (in the undo file) unless the
// run is destructive, and all of them are written back at the end, the last
// saved first, also after a cancel or an error.
#include "engine/RunContext.h"
#include "verify/ProbeMedium.h"
#include "verify/ProbeUndo.h"

#include <cstdint>

struct TProbeSettings {
    // No block is saved or written back: faster, and the card's data is damaged.
    bool Destructive = false;
    // The largest write cache assumed when none shows (at most a quarter of the card).
    int64_t MaxCacheBytes = 32 << 20;
};

enum class TProbeKind {
    pkGenuine,      // every address keeps its data
    pkWraps,        // writes from the real size on land on lower addresses
    pkLosesWrites,  // writes from the real size on are lost; other bytes come back
    pkReturnsZeros, // writes from the real size on are lost; zeros come back
    pkFails,        // transfers from the real size on fail
};

enum class TCacheFinding {
    cfNoneSeen, // blocks read back at once already showed the loss
    cfFound,    // blocks turned bad after stretches of this size were written
    cfAssumed,  // nothing turned bad; this size was written before each read-back
};

struct TProbeResult {
    int64_t ClaimedBytes = 0;
    int64_t RealBytes = 0; // whole blocks from the first byte that keep their data
    TProbeKind Kind = TProbeKind::pkGenuine;
    TCacheFinding Cache = TCacheFinding::cfNoneSeen;
    int64_t CacheBytes = 0;
    int64_t BlockBytes = 0;
    int64_t BlocksWritten = 0; // probe blocks written (the cache stretches write back what they read)
    bool Cancelled = false;    // the search stopped early: no verdict
};

// Probes the medium. undo keeps the blocks before they are overwritten
// (nullptr only with Destructive); they are written back and the undo file
// removed before this returns, on every path. A cancel at a checkpoint of run
// ends the search. Raises EKivError when the drive goes away, the undo file
// cannot be written, or the write-back fails (the undo file then stays).
TProbeResult RunCapacityProbe(TProbeMedium& medium, TProbeUndoFile* undo, uint64_t salt,
                              const TProbeSettings& settings, TRunContext& run);
