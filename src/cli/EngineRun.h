#pragma once
#include "cli/TerminalHost.h"
#include "engine/EngineRun.h"

#include <functional>

namespace cli {

// Runs a job's engines with the terminal host installed: Ctrl+C is the
// cancel request, the engine's error is printed. Returns the exit status:
// success, or failed when the job raised.
int RunWithTerminalHost(TTerminalHost& host, const std::function<void()>& job);

// Before a job that opens drive letter itself (verify): true when this user
// may open it; else prints which right is missing and the advice to use sudo.
bool MayOpenDrive(char letter, bool write);

// Runs a copy engine under the terminal host's progress line over total bytes.
int RunCopyEngine(TTerminalHost& host, int64_t total, const TCopyEngine& engine,
                  TProgressMeasure measure = TProgressMeasure::pmWritten);

} // namespace cli
