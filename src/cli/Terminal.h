#pragma once
// What the command line says and asks, with the same texts as the dialogs.
#include "compression/CompressionLevel.h"

#include <cstdint>
#include <optional>
#include <string>

namespace cli {

enum TExitStatus : int {
    esSuccess = 0,
    esFailed = 1,  // the operation failed or was cancelled
    esInvalid = 2, // bad command line or choice, or a question answered No
};

// The dialogs' texts use "\r\n"; a terminal wants "\n".
std::string TerminalText(const std::string& text);

void PrintError(const std::string& text);
void PrintInfo(const std::string& text);

// Asks on stdin with [y/N]; --yes answers without asking. EOF means No.
bool AskYesNo(const std::string& question, bool assumeYes);

// The display names of the compression levels, as a sentence: "None, Fastest, ... or Level9".
std::string CompressionLevelNames();

// The level of a display name; nullopt after saying which names there are.
std::optional<TCompressionLevel> LevelOfOption(const std::string& name);

// "E", "e:" or "E:" name drive E; anything else names none (0).
char LetterOfArgument(const std::string& text);
// Why a DRIVE argument cannot be used: given, but not a drive the dialogs
// offer (a fixed or system disk, or no drive at all). nullopt for an
// offered drive and for an empty argument (the job's own check says so).
std::optional<std::string> RemovableDriveProblem(const std::string& argument);

// A byte count: decimal, optionally negative, with an optional binary suffix K, M, G or T.
std::optional<int64_t> ParseByteCount(const std::string& text);

} // namespace cli
