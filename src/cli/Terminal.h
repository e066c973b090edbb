#pragma once
// What the command line says and asks, with the same texts as the dialogs.
#include "compression/CompressionLevel.h"
#include "jobs/Job.h"

#include <cstdint>
#include <optional>
#include <string>

namespace cli {

// Text for one field of machine-readable output: control characters become
// \xNN and a backslash doubles, so no field can break a line or a column.
std::string EscapeControlCharacters(const std::string& text);

// The dialogs' texts use "\r\n"; a terminal wants "\n".
std::string TerminalText(const std::string& text);

void PrintError(const std::string& text);
void PrintInfo(const std::string& text);

// How the program was started, as a shell would take it back ("drivewright-cli
// backup E 'my card.img'"), for advice that repeats the command.
void SetCommandLine(int argc, const char* const* argv);
const std::string& CommandLine();

// Asks on stdin with [y/N]; --yes answers without asking. EOF means No.
bool AskYesNo(const std::string& question, bool assumeYes);

// "E", "e:" or "E:" name drive E (the letter upper-cased); anything else names none (0).
char LetterOfArgument(const std::string& text);

// A DRIVE argument as a job takes it: one of the removable drives the
// dialogs offer (its identity now, so the job can tell a card swapped
// while it asks), or why it is refused. Empty: no drive chosen.
TDriveArgument DriveArgumentOf(const std::string& drive);
// The same where a whole card may be named too: "E:+" (or the drive with
// wholeCard, the --whole-card option) is the whole card holding drive E.
TDriveArgument DriveOrCardArgumentOf(const std::string& drive, bool wholeCard);

// Why a DRIVE argument is refused when it names no removable drive.
std::string NotRemovableDriveText(const std::string& drive);

// The display names of the compression levels, as a sentence: "None, Fastest, ... or Level9".
std::string CompressionLevelNames();

// The level of a display name; nullopt after saying which names there are.
std::optional<TCompressionLevel> LevelOfOption(const std::string& name);

// A byte count: decimal, optionally negative, with an optional binary suffix K, M, G or T.
std::optional<int64_t> ParseByteCount(const std::string& text);

} // namespace cli
