#include "engine/EngineRun.h"

bool Checkpoint(IProgressWindow& progress, int64_t position)
{
    progress.SetPosition64(position);
    Host().ProcessEvents();
    return progress.CancelRequested();
}

void RunCopyWithProgress(IProgressWindow& progress, int64_t total, const TCopyEngine& engine)
{
    progress.SetMin64(0);
    progress.SetMax64(total);
    progress.SetPosition64(0);
    progress.SetShowTimeEstimate(true);
    progress.Show();
    engine([&progress](int64_t bytesCopied, bool& cancel) { cancel = Checkpoint(progress, bytesCopied); });
}
