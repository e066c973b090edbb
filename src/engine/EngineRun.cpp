#include "engine/EngineRun.h"

bool Checkpoint(IProgressWindow& progress, int64_t position)
{
    progress.SetPosition64(position);
    Host().ProcessEvents();
    return progress.CancelRequested();
}

void RunCopyWithProgress(IProgressWindow& progress, int64_t total, const TCopyEngine& engine,
                         TProgressMeasure measure)
{
    progress.SetMin64(0);
    progress.SetMax64(total);
    progress.SetPosition64(0);
    progress.SetShowTimeEstimate(true);
    progress.Show();
    int64_t sourceRead = 0;
    TCopyReports reports;
    reports.Progress = [&](int64_t bytesCopied, bool& cancel) {
        cancel = Checkpoint(progress, measure == TProgressMeasure::pmSourceRead ? sourceRead : bytesCopied);
    };
    reports.SourceProgress = [&](int64_t sourceBytes) { sourceRead = sourceBytes; };
    engine(reports);
}
