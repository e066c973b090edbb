/*
 * Provides the steps every job shares: a scope that reports running around the work, problems
 * shown as errors, Yes/No questions, and the last check of the chosen drive.
 */
#include "jobs/Job.h"

#include "engine/HostMessages.h"
#include "platform/Translation.h"
#include "storage/AdminRights.h"
#include "storage/Formatting.h"
#include "storage/Locations.h"

TRunningScope::TRunningScope(const TJobRunning& running) : FRunning(running)
{
    // An empty callback is allowed, and the destructor checks the same, so leaving by an exception
    // still reports false.
    if (FRunning)
        FRunning(true);
}

TRunningScope::~TRunningScope()
{
    if (FRunning)
        FRunning(false);
}

bool NoProblems(IEngineHost& host, const std::vector<std::string>& problems)
{
    for (const auto& problem : problems)
        host.ShowMessage(UnwrapMessageText(problem), mtError, Buttons({mbOK}));
    // All problems are shown before the result, not only the first.
    return problems.empty();
}

bool Confirmed(IEngineHost& host, const std::string& question, TMsgDlgType type)
{
    return host.ShowMessage(UnwrapMessageText(question), type, Buttons({mbYes, mbNo})) == mrYes;
}

bool DriveChoiceStands(IEngineHost& host, const TDriveChoice& drive, TDriveUse use, bool engineNamesRights)
{
    if (const auto problem = DriveChoiceProblem(drive)) {
        NoProblems(host, {*problem});
        return false;
    }
    // Mounted-file use never opens the device, so no device rights are checked for it.
    if (use == TDriveUse::duMountedFiles || (engineNamesRights && !host.OffersRestartForRights()))
        return true;
    if (const auto missing = MissingRightsBeforeOpening(DevicePathOfChoice(drive), use == TDriveUse::duWrite)) {
        host.OfferAdministratorRights(*missing);
        return false;
    }
    return true;
}

std::string DriveWordsOf(const TDriveChoice& drive)
{
    return SubstituteParams(drive.WholeCard ? Tr("the whole card %1") : Tr("drive %1"), {DriveNameOf(drive)});
}
