#pragma once
// What every job shares. A job runs its whole sequence once, for both front
// ends: validate the choice, ask, check the chosen drive again, run, and say
// how it ended, all through the host it is given. The dialogs and the
// command line only gather the choice and show what comes back.
#include "engine/EngineHost.h"
#include "storage/DriveList.h"

#include <functional>
#include <string>
#include <vector>

// How a job ended; the numbers are the command line's exit statuses.
enum TExitStatus : int {
    esSuccess = 0,
    esFailed = 1,  // the operation failed or was cancelled
    esInvalid = 2, // a choice was invalid, or a question answered No
    esFake = 3,    // verify: the drive is probably a fake
};

// Told true once the checks and questions are passed and the work begins,
// and false when it ends, also when the work raises: a dialog disables its
// controls meanwhile. May be empty.
using TJobRunning = std::function<void(bool running)>;

// Tells running for its lifetime.
class TRunningScope {
public:
    explicit TRunningScope(const TJobRunning& running);
    ~TRunningScope();
    TRunningScope(const TRunningScope&) = delete;
    TRunningScope& operator=(const TRunningScope&) = delete;

private:
    const TJobRunning& FRunning;
};

// The drive a front end hands a job: the user's choice (Letter 0 when none
// was chosen), or why the front end could not take the drive it was named
// (the command line's DRIVE naming no removable drive). A refusal is the
// job's first problem and keeps it from starting.
struct TDriveArgument {
    TDriveChoice Choice;
    std::string Refusal;

    bool Chosen() const { return Choice.Letter != 0 || !Refusal.empty(); }
};

// Shows each problem as an error, in order; true when there is none.
bool NoProblems(IEngineHost& host, const std::vector<std::string>& problems);

// Asks with Yes and No, No pressed by Enter; true on Yes.
bool Confirmed(IEngineHost& host, const std::string& question, TMsgDlgType type);

// What a job does with the chosen drive.
enum class TDriveUse {
    duRead,
    duWrite,
    duMountedFiles, // only through its mounted file system, never the device
};

// Once the questions are answered: is the chosen drive still the one its
// letter names (a card pulled or swapped since is refused), and may this
// user use it so? When not, says so through the host, which offers its way
// to the missing rights, and gives false: the job must not start. A job
// whose engine names a missing right in its own error (the copies) leaves
// the rights to that error, unless the host's offer comes before anything
// starts.
bool DriveChoiceStands(IEngineHost& host, const TDriveChoice& drive, TDriveUse use, bool engineNamesRights = false);

// How a question names a choice: "drive E:", or "the whole card E:+".
std::string DriveWordsOf(const TDriveChoice& drive);
