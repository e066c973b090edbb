#pragma once
#include "cli/TerminalHost.h"
#include "engine/EngineRun.h"

#include <functional>

namespace cli {

// Runs a job's engines with the terminal host installed: Ctrl+C is the
// cancel request, the engine's error is printed. Returns the exit status:
// success, or failed when the job raised.
int RunWithTerminalHost(TTerminalHost& host, const std::function<void()>& job);

// Runs a copy engine under the terminal host's progress line over total bytes.
int RunCopyEngine(TTerminalHost& host, int64_t total, const TCopyEngine& engine,
                  TProgressMeasure measure = TProgressMeasure::pmWritten);

} // namespace cli
