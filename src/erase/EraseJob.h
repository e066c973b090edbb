#pragma once
// The secure erase job: its checks, question, run and outcome message, the
// same for the erase dialog and the command line.
#include "engine/EngineHost.h"
#include "erase/Shredder.h"
#include "jobs/Job.h"

#include <cstdint>
#include <optional>
#include <string>

// The most passes an erase makes; the dialog's field goes no higher.
constexpr int64_t kMaxErasePasses = 9999;

// What the user chose.
struct TEraseChoice {
    TDriveArgument Drive;
    bool EntireDrive = false;   // "Destroy entire drive's contents"
    bool FreeSpace = false;     // "Overwrite free space"
    bool UnusedStorage = false;
    bool FileSlack = false;
    TShredMethod Method = smPseudorandom;
    int64_t Passes = 1;         // the user's count, for a method without one of its own
    // Only put right what an interrupted erase left on the drive (the
    // command line's --repair); the areas, method and passes are not read.
    bool Repair = false;
};

// A secure erase from start to end: the checks (the first failing one
// shown), for the whole drive the warning, the drive checked again, the run
// of the chosen areas with shredder (whose settings of its own stay as the
// front end made them; method and passes come from the choice), and the
// outcome message with its cause beside it. The shredder's own progress
// windows show the run; an error it lets escape is raised once running has
// been told false, without an outcome message.
TExitStatus Run(IEngineHost& host, TShredder& shredder, const TEraseChoice& choice, const TJobRunning& running = {});

// The first failing check's message, or nullopt when the erase may go on:
// a refusal of the front end's first, then the choice's own checks, the
// pass count being the one shown (ShownPasses).
std::optional<std::string> ValidateErase(const TEraseChoice& choice);

// The pass count shown for a method: its own fixed count, or the user's.
int64_t ShownPasses(TShredMethod method, int64_t userPasses);

// The warning asked before a whole drive is destroyed.
std::string EraseConfirmationText(char letter);

// The closing message of an outcome: its text, its type and the cause in
// the system's words (shown beside it: the dialog's details, a line on the
// command line's stderr). A failure's hint fits its cause and gives the
// counts of files not wiped and the free space out of reach.
struct TEraseOutcomeMessage {
    std::string Text;
    TMsgDlgType Type;
    std::string Detail;
};
TEraseOutcomeMessage EraseOutcomeMessage(TShredOutcome outcome, bool entireDrive,
                                         const TShredFailure& failure = {});
// Shows it through the host in force.
void ShowEraseOutcome(const TEraseOutcomeMessage& message);

// The closing message of a repair (TShredder::RepairDrive): "Repair
// complete." or why not.
TEraseOutcomeMessage RepairOutcomeMessage(TShredOutcome outcome, const TShredFailure& failure);

// A method by its title or its short name (zeros, ones, random, rcmp, dod-e,
// dod-ece, gutmann).
std::optional<TShredMethod> MethodOfName(const std::string& name);
// The short name of a method.
std::string MethodShortName(TShredMethod method);
