#pragma once
// The checks, question and report file of a capacity verification, shared by
// the verify dialog and the command line so both say exactly the same.
#include <optional>
#include <string>
#include <vector>

// The message when no drive was chosen; nullopt when one was.
std::optional<std::string> ValidateVerify(bool driveChosen);

// The warning asked before the drive's whole content is overwritten.
std::string VerifyConfirmationText(char letter);

// Saves the whole report as plain text, one line per report line, replacing
// an existing file. Raises EKivError naming the file and the reason.
void SaveVerifyReport(const std::string& fileName, const std::vector<std::string>& lines);
