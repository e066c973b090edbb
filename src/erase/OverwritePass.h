#pragma once
// One pass of an overwrite as a transfer through the one loop: the pass's
// data (a pattern source: the one block of the pass repeated, or a block the
// application makes for every write) into the item, from the item target's
// position.
#include "engine/Endpoints.h"
#include "engine/TransferLoop.h"

#include <cstddef>
#include <cstdint>

class TRunContext;

// Writes bytes of data into item in writes of blockBytes, the last one cut
// to what is left, then, where flush, puts them on the medium (the item's
// Flush). The run's checkpoints come before the first write and after every
// write; a stop asked at one ends the pass there (teCancelled), but a stop
// asked after its last write leaves the pass whole, to be acted on at the
// next poll. A pass of no bytes writes nothing, asks nothing of data and
// takes no checkpoint. Ends teLimit when every byte was written (and
// flushed), teSourceFailed when data could make none, teTargetRefused when a
// write or the flush failed: the system's error, and the item's byte.
TTransferResult RunOverwritePass(ITransferSource& data, ITransferTarget& item, int64_t bytes, size_t blockBytes,
                                 bool flush, TRunContext& run);
