#pragma once
#include "cli/TerminalHost.h"
#include "jobs/Job.h"

#include <functional>

namespace cli {

// Runs a job with the terminal host in force: Ctrl+C becomes the cancel
// request once the job's work begins, and an error the job raises is
// printed with its cause and, where the cause is a missing right, which
// one and how to get it. Returns the job's exit status, or failed when it
// raised.
int RunJob(TTerminalHost& host, const std::function<TExitStatus(const TJobRunning& running)>& job);

} // namespace cli
