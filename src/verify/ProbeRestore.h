#pragma once
// Putting back what a capacity probe overwrote, from its undo file: at the
// end of every run, and at the start of the next probe of a card whose run
// was killed.
//
// Records go back last saved first. Where a wrapping card stores two probed
// addresses in one place, the later one saved what the earlier one had
// written there, so going backwards leaves what was there before either.
// Batches are marked in the undo file before they are written, so a write-back
// that is itself killed can be finished the same way.
#include "engine/RunContext.h"
#include "verify/ProbeMedium.h"
#include "verify/ProbeUndo.h"

#include <cstdint>
#include <optional>
#include <string>

// Writes the saved blocks back and removes the undo file once they are on the
// medium; returns the blocks written. onlyOverRunBlocks (an interrupted run):
// a block is written only where the card still holds a block of that run,
// since anything else there is either back already or newer than the probe.
// A checkpoint of run, if given, follows each batch; a write-back is never
// cancelled. Raises EKivError when a write fails; the undo file then stays.
int64_t WriteBackSavedBlocks(TProbeMedium& medium, TProbeUndoFile& undo, bool onlyOverRunBlocks,
                             TRunContext* run = nullptr);

// Has the card changed since the run that left undo was interrupted? Every
// block not yet written back must hold a block of that run or what was saved
// of it (one of a batch being written back may also hold what another of
// that batch saved), on a card of the same size and block size. The reason
// when it changed; nullopt when the blocks may go back.
std::optional<std::string> InterruptedProbeChange(TProbeMedium& medium, const TProbeUndoFile& undo);
