#pragma once
// The verify job: the checks, the question, the run with its report and the
// report file of a capacity verification, the same for the verify dialog
// and the command line.
#include "jobs/Job.h"
#include "platform/File.h"
#include "verify/CapacityReport.h"
#include "verify/AppClass.h"
#include "verify/CardSpeed.h"

#include <chrono>

#include <functional>
#include <optional>
#include <string>
#include <vector>

// What the user chose.
struct TVerifyChoice {
    TDriveArgument Drive;
    bool QuickCheck = true;
    // Where the report is saved as well (the command line's --report);
    // empty: nowhere.
    std::string ReportFile;
    // Where the speed chart (SVG) and the speed samples (CSV) are saved;
    // empty: nowhere.
    std::string ChartFile;
    std::string CsvFile;
    // After a completed run, the random 4 KiB test of the application
    // performance classes (A1, A2), each direction for AppClassPhase.
    bool AppClass = false;
    std::chrono::milliseconds AppClassPhase = kAppClassPhase;
};

// Where a run's words go beside the host's messages: each report line as it
// is written, and once the run is over, each cause of a failed transfer or
// of a removal ("PATH: REASON"). Either may be empty.
struct TVerifyOutput {
    TReportSink Report;
    std::function<void(const std::string& cause)> Cause;
    // The speeds the run measured, once it is over.
    std::function<void(const TCardSpeed& speed)> Speed;
};

// A capacity verification from start to end: the checks (a report file that
// cannot take the report is refused before anything is asked), the warning,
// the report file opened, the drive checked again, the run
// (RunVerification), the causes, and the report written into its file.
// esFake when the verdict calls the drive a fake. An error the run lets
// escape is raised once the report file holds what was written.
TExitStatus Run(IEngineHost& host, const TVerifyChoice& choice, const TVerifyOutput& output,
                const TJobRunning& running = {});

// Verifies drive letter (its whole volume is overwritten), appending the
// report to sink line by line, and closes with a message through the engine
// host. The blocks are 1 MiB for the quick check, else 512 bytes. The speed
// of each stage goes to speed, where given; a completed run adds the class
// check of the sustained write after the report's last line, and with
// appClassPhase the random 4 KiB test's line after it.
TVerifyResult RunVerification(char letter, bool quickCheck, const TReportSink& sink, TCardSpeed* speed = nullptr,
                              std::optional<std::chrono::milliseconds> appClassPhase = std::nullopt);
// The same for a choice, which may be a whole card ("E:+").
TVerifyResult RunVerification(const TDriveChoice& drive, bool quickCheck, const TReportSink& sink,
                              TCardSpeed* speed = nullptr,
                              std::optional<std::chrono::milliseconds> appClassPhase = std::nullopt);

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

// Why the speed chart cannot go to fileName (what = "chart") or the
// samples (what = "speed samples"), as the message to show, or nullopt: the
// report file's rules, and a chart file must name an SVG (a PNG only when
// pngAllowed, by the desktop program).
std::optional<std::string> VerifyChartFileProblem(const std::string& fileName, char letter, bool pngAllowed);
std::optional<std::string> VerifyCsvFileProblem(const std::string& fileName, char letter);

// Writes bytes into fileName as the report is written (a regular file,
// replaced, on the disk before it returns). Raises EKivError "Unable to save
// the WHAT to F: REASON".
void SaveVerifyFile(const std::string& fileName, const std::string& bytes, const std::string& what);

// The name Save offers: "verify-E-2024-05-01.txt", the date being the local
// date of dateTime (days since 1899-12-30).
std::string VerifyReportFileName(char letter, double dateTime);
