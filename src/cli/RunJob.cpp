#include "cli/RunJob.h"

#include "cli/Terminal.h"
#include "storage/AdminRights.h"
#include "storage/KivError.h"

#include <string>

namespace cli {

int RunJob(TTerminalHost& host, const std::function<TExitStatus(const TJobRunning& running)>& job)
{
    // The host lives only as long as this run; nothing may reach it afterwards.
    TScopedHost hostInForce(host);
    const TJobRunning running = [](bool running) {
        if (running)
            TTerminalHost::InstallInterruptHandler();
    };
    try {
        return job(running);
    } catch (const EKivError& error) {
        // A drive this user may not open: which right is missing, and how to
        // get it, between the cause and the message (which stays the last line).
        std::string detail = error.Detail();
        if (const auto missing = MissingRightsText(error.Path(), error.ErrorCode()))
            detail += "\n" + *missing + "\n" + host.AdministratorRightsAdvice();
        host.ShowError(error.what(), detail);
    } catch (const std::exception& error) {
        PrintError(error.what());
    }
    return esFailed;
}

} // namespace cli
