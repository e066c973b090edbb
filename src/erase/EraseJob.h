#pragma once
// The checks, question, run and outcome message of a secure erase, shared by
// the erase dialog and the command line so both say and do exactly the same.
#include "engine/EngineHost.h"
#include "erase/Shredder.h"

#include <cstdint>
#include <optional>
#include <string>

// What the user chose.
struct TEraseChoice {
    bool DriveChosen = false;
    bool EntireDrive = false;   // "Destroy entire drive's contents"
    bool FreeSpace = false;     // "Overwrite free space"
    bool UnusedStorage = false;
    bool FileSlack = false;
    int64_t Passes = 1;         // the pass count shown: a fixed method's own, else the user's
};

// The first failing check's message, or nullopt when the erase may go on.
std::optional<std::string> ValidateErase(const TEraseChoice& choice);

// The pass count shown for a method: its own fixed count, or the user's.
int64_t ShownPasses(TShredMethod method, int64_t userPasses);

// The warning asked before a whole drive is destroyed.
std::string EraseConfirmationText(char letter);

// Runs the chosen operations with the shredder's method and passes: the whole
// drive, or unused storage and then (only while all went well, or all but
// free space the fill could not reach) file slack. failure receives why the
// run did not complete.
TShredOutcome RunErase(TShredder& shredder, char letter, const TEraseChoice& choice, TShredFailure& failure);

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

// Puts right what an interrupted erase left on a drive (TShredder::RepairDrive).
TShredOutcome RunRepair(TShredder& shredder, char letter);
// Its closing message: "Repair complete." or why not.
TEraseOutcomeMessage RepairOutcomeMessage(TShredOutcome outcome, const TShredFailure& failure);

// A method by its title or its short name (zeros, ones, random, rcmp, dod-e,
// dod-ece, gutmann).
std::optional<TShredMethod> MethodOfName(const std::string& name);
// The short name of a method.
std::string MethodShortName(TShredMethod method);
