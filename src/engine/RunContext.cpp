/*
 * Implements the checkpoint that every block of a run passes through. It uses the report callback
 * when one was given; otherwise it moves the window, runs the host's event pass and reads the
 * window's Cancel. A nested run copies its outer run's host, measure and speed tracking, and walks
 * the outer chain for a stop.
 */
#include "engine/RunContext.h"

#include <stdexcept>
#include <utility>

TRunContext::TRunContext(IEngineHost& host, IProgressWindow* window, TProgressMeasure measure)
    : FHost(&host), FWindow(window), FMeasure(measure)
{
}

TRunContext::TRunContext(TReport report, IEngineHost* host) : FHost(host), FReport(std::move(report)) {}

TRunContext::TRunContext(TRunContext& outer, IProgressWindow* window)
    : FHost(outer.FHost), FWindow(window), FMeasure(outer.FMeasure), FOuter(&outer),
      FSpeedTrack(outer.FSpeedTrack), FSpeedOffsetBytes(outer.FSpeedOffsetBytes)
{
}

bool TRunContext::Checkpoint(int64_t bytes, int64_t inputBytes)
{
    bool stop = false;
    if (FReport) {
        stop = FReport(bytes, inputBytes);
    } else {
        if (FWindow)
            FWindow->SetPosition64(FMeasure == TProgressMeasure::pmSourceRead && inputBytes >= 0 ? inputBytes : bytes);
        if (FHost)
            FHost->ProcessEvents();
        stop = FWindow && FWindow->CancelRequested();
    }
    // Outer's window shares this event pass; only its Cancel is read.
    for (TRunContext* outer = FOuter; outer && !stop; outer = outer->FOuter)
        stop = (outer->FWindow && outer->FWindow->CancelRequested()) || outer->FStop;
    // Polls run in order; none is called once a stop is known.
    for (const auto& poll : FPolls)
        if (!stop)
            stop = poll();
    // Overwritten each time, so a later checkpoint without a stop clears it.
    FStop = stop;
    return stop;
}

bool TRunContext::StopRequested() const
{
    return FStop || (FOuter && FOuter->StopRequested());
}

void TRunContext::AddStopPoll(std::function<bool()> poll)
{
    FPolls.push_back(std::move(poll));
}

void TRunContext::RecordSpeed(TSpeedTrack* track, int64_t offsetBytes)
{
    FSpeedTrack = track;
    FSpeedOffsetBytes = offsetBytes;
}

IEngineHost& TRunContext::Host() const
{
    if (!FHost)
        throw std::logic_error("the run has no engine host");
    return *FHost;
}

TRunContext CopyCallbackRun(const TCopyProgressCallback& progress, const TSourceProgressCallback& sourceProgress)
{
    // The engine owns the flag: false before the first call, never reset
    // afterwards; the handler assigns it.
    return TRunContext([progress, sourceProgress, cancel = false](int64_t bytes, int64_t inputBytes) mutable {
        // Input progress is passed on only when known, not -1.
        if (sourceProgress && inputBytes >= 0)
            sourceProgress(inputBytes);
        if (progress)
            progress(bytes, cancel);
        return cancel;
    });
}
