#include "cli/EngineRun.h"

#include "cli/Terminal.h"
#include "storage/KivError.h"

namespace cli {

int RunWithTerminalHost(TTerminalHost& host, const std::function<void()>& job)
{
    // The host lives only as long as this run; nothing may reach it afterwards.
    TScopedHost hostInForce(host);
    TTerminalHost::InstallInterruptHandler();
    try {
        job();
    } catch (const EKivError& error) {
        // The cause first, so the message stays the last line scripts read.
        if (!error.Detail().empty())
            PrintError("drivewright-cli: " + error.Detail());
        PrintError(error.what());
        return esFailed;
    } catch (const std::exception& error) {
        PrintError(error.what());
        return esFailed;
    }
    return esSuccess;
}

int RunCopyEngine(TTerminalHost& host, int64_t total, const TCopyEngine& engine, TProgressMeasure measure)
{
    return RunWithTerminalHost(host, [&] { RunCopyWithProgress(*Host().CreateProgress(), total, engine, measure); });
}

} // namespace cli
