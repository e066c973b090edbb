/*
 * Wraps engine runs in progress checkpoints: each checkpoint builds a run context on the installed
 * host, and a copy's progress callback turns that answer into the engine's cancel flag.
 */
#include "engine/EngineRun.h"

#include <atomic>

bool Checkpoint(IProgressWindow& progress, int64_t position)
{
    TRunContext run(Host(), &progress);
    return run.Checkpoint(position);
}

void RunCopyWithProgress(IProgressWindow& progress, int64_t total, const TCopyEngine& engine,
                         TProgressMeasure measure)
{
    progress.SetMin64(0);
    progress.SetMax64(total);
    progress.SetPosition64(0);
    progress.SetShowTimeEstimate(true);
    progress.Show();
    // Engines may read ahead on a helper thread, where this is set.
    std::atomic<int64_t> sourceRead = 0;
    TCopyReports reports;
    reports.Progress = [&](int64_t bytesCopied, bool& cancel) {
        // With pmSourceRead the position shown is the last source count the engine reported, not
        // the bytes written.
        cancel = Checkpoint(progress, measure == TProgressMeasure::pmSourceRead ? sourceRead.load() : bytesCopied);
    };
    reports.SourceProgress = [&](int64_t sourceBytes) { sourceRead = sourceBytes; };
    engine(reports);
}
