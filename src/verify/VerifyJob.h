#pragma once
// The checks, question and report file of a capacity verification, shared by
// the verify dialog and the command line so both say exactly the same.
#include "platform/File.h"

#include <optional>
#include <string>
#include <vector>

// The message when no drive was chosen; nullopt when one was.
std::optional<std::string> ValidateVerify(bool driveChosen);

// The warning asked before the drive's whole content is overwritten.
std::string VerifyConfirmationText(char letter);

// Why the report cannot go to fileName, as the message to show ("Unable to
// save the report to F: it is a block device"), or nullopt. Only a regular
// file takes it, new or existing, never one reached through a link at the
// end of the path; and never a file on the drive being verified (letter, or
// 0 for none), which the run destroys or unmounts. Creates nothing.
std::optional<std::string> VerifyReportFileProblem(const std::string& fileName, char letter);

// Opens the report file for writing, created when missing and otherwise
// left as it is until the report is written. Raises EKivError with the
// message of VerifyReportFileProblem.
platform::TFile OpenVerifyReportFile(const std::string& fileName);

// Writes the whole report into the open file, as plain text, one line per
// report line, replacing what it held, and closes it. Raises EKivError
// naming the file and the reason.
void WriteVerifyReport(platform::TFile& file, const std::string& fileName, const std::vector<std::string>& lines);

// Opens and writes in one go, as the dialog's Save does.
void SaveVerifyReport(const std::string& fileName, const std::vector<std::string>& lines);

// The name Save offers: "verify-E-2024-05-01.txt", the date being the local
// date of dateTime (days since 1899-12-30).
std::string VerifyReportFileName(char letter, double dateTime);
