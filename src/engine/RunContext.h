#pragma once
// What a running engine reports to and asks of the front end that started
// it, handed in as one object: where the work stands (its progress window,
// if any), whether the user asked to stop, and the host for questions,
// messages and further windows. Checkpoints happen on the engine's calling
// thread only, once per block of work; that is where the front end catches
// up and a Cancel button can act.
#include "engine/BlockLoop.h"
#include "engine/EngineHost.h"
#include "engine/SpeedSamples.h"

#include <cstdint>
#include <functional>
#include <vector>

// What a progress display counts: bytes the target took, or bytes read from
// the source's input (a decompression, whose output size is unknown until
// its end).
enum class TProgressMeasure { pmWritten, pmSourceRead };

class TRunContext {
public:
    // Takes a checkpoint's counts (bytes taken, input read or -1) and says
    // whether to stop.
    using TReport = std::function<bool(int64_t bytes, int64_t inputBytes)>;

    // A run under host: checkpoints move window (none: nothing is shown) by
    // the measure, let the host process its events, and a Cancel in the
    // window stops the run.
    TRunContext(IEngineHost& host, IProgressWindow* window, TProgressMeasure measure = TProgressMeasure::pmWritten);
    // A run whose checkpoints go to report, which says whether to stop; host,
    // where given, answers the engine's questions.
    explicit TRunContext(TReport report, IEngineHost* host = nullptr);
    // A run inside outer (one file of a larger erase): its own window, and a
    // stop asked of outer stops it too. Outer must outlive it.
    TRunContext(TRunContext& outer, IProgressWindow* window);

    // One checkpoint: shows the counts, lets the front end catch up, and
    // returns whether the user asked to stop. inputBytes -1: not known.
    bool Checkpoint(int64_t bytes, int64_t inputBytes = -1);
    // Did the last checkpoint (or one of outer's) ask to stop?
    bool StopRequested() const;
    // Also asks poll at every checkpoint; true stops the run (the shredder's
    // OnCheckForUserCancel).
    void AddStopPoll(std::function<bool()> poll);

    bool HasHost() const { return FHost != nullptr; }
    // Raises std::logic_error when the run has no host.
    IEngineHost& Host() const;
    IProgressWindow* Window() const { return FWindow; }

    // Where the run's transfers record their speed: every block a target
    // takes, at offsetBytes plus its place in the transfer. Runs inside this
    // one record there too. nullptr: nowhere (the clock is not read).
    void RecordSpeed(TSpeedTrack* track, int64_t offsetBytes = 0);
    TSpeedTrack* SpeedTrack() const { return FSpeedTrack; }
    int64_t SpeedOffsetBytes() const { return FSpeedOffsetBytes; }

private:
    IEngineHost* FHost = nullptr;
    IProgressWindow* FWindow = nullptr;
    TProgressMeasure FMeasure = TProgressMeasure::pmWritten;
    TReport FReport;
    TRunContext* FOuter = nullptr;
    std::vector<std::function<bool()>> FPolls;
    bool FStop = false;
    TSpeedTrack* FSpeedTrack = nullptr;
    int64_t FSpeedOffsetBytes = 0;
};

// The run of a copy engine called with the callbacks of its older form: the
// bytes taken go to progress (which assigns Cancel on every call), the input
// read to sourceProgress. Either may be unset.
TRunContext CopyCallbackRun(const TCopyProgressCallback& progress, const TSourceProgressCallback& sourceProgress);
