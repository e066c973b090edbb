#pragma once
#include "cli/TerminalHost.h"
#include "engine/CopyRawData.h"

#include <functional>

namespace cli {

// Runs a copy engine under the terminal host: the progress line over total
// bytes, Ctrl+C as the cancel request, the engine's error printed. Returns
// the exit status.
int RunCopyEngine(TTerminalHost& host, int64_t total,
                  const std::function<void(const TCopyProgressCallback& progress)>& engine);

} // namespace cli
