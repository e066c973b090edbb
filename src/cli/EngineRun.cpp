#include "cli/EngineRun.h"

#include "cli/Terminal.h"
#include "storage/AdminRights.h"
#include "storage/KivError.h"
#include "storage/Locations.h"

#include <string>

namespace cli {

namespace {

const std::string kProgramPrefix = "drivewright-cli: ";

// Which right is missing and how to get it, one line each.
std::string RightsLines(const std::string& missing)
{
    return kProgramPrefix + missing + "\n" + kProgramPrefix + SudoAdvice(CommandLine());
}

} // namespace

bool MayOpenDrive(char letter, bool write)
{
    const auto missing = MissingRightsBeforeOpening(DriveDevicePath(letter), write);
    if (missing)
        PrintError(RightsLines(*missing));
    return !missing;
}

int RunWithTerminalHost(TTerminalHost& host, const std::function<void()>& job)
{
    // The host lives only as long as this run; nothing may reach it afterwards.
    TScopedHost hostInForce(host);
    TTerminalHost::InstallInterruptHandler();
    try {
        job();
    } catch (const EKivError& error) {
        // A drive this user may not open: which right is missing, and how to
        // get it, between the cause and the message (which stays the last line).
        std::string detail = error.Detail();
        if (const auto missing = MissingRightsText(error.Path(), error.ErrorCode()))
            detail += "\n" + RightsLines(*missing);
        host.ShowError(error.what(), detail);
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
