#pragma once
// The analysis report of a capacity verification: what the drive says about
// itself, the two stage counts, and the verdict on whether it is genuine. It
// is the only statement the program makes about a card's authenticity, so its
// lines, thresholds and wording are fixed.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

// Receives each report line as it is written (without a line break).
using TReportSink = std::function<void(const std::string& line)>;

enum TVerifyOutcome { voCompleted, voFailed, voCancelled };

struct TVerifyResult {
    TVerifyOutcome Outcome = voFailed;
    int64_t Written = 0;  // stage 1 result
    int64_t Verified = 0; // stage 2 result; 0 when stage 2 did not run
    bool Fake = false;    // the verdict says the drive is probably a fake
    bool Near = false;    // the capacity is reasonably, not exactly, correct
    bool DriveRemoved = false; // the drive went away during a stage: no verdict
    // The causes of a failed transfer or a removal, "PATH: REASON" each, as
    // the command line prints them on stderr.
    std::vector<std::string> Causes;
};

// The report lines beyond the fixed ones: a drive that went away, and the
// transfer error that ended a stage.
extern const char* const kDriveRemovedLine;
std::string TransferErrorLine(bool writeStage, int64_t byte, int error);

// Verifies drive letter (its whole volume is overwritten), appending the
// report to sink line by line, and closes with a message through the engine
// host. The blocks are 1 MiB for the quick check, else 512 bytes.
TVerifyResult RunVerification(char letter, bool quickCheck, const TReportSink& sink);

// A byte count with the largest unit it fills, at most MB: "953 MB".
std::string SizeText(int64_t value);

// The time since the date-time since (days, as CurrentDateTime gives them),
// rounded to milliseconds, as a time of day in the user's long time format;
// whole days are left out.
std::string ElapsedText(double since);
std::string ElapsedText(double since, double now);

// The nominal size a drive of this real capacity would be sold as: "2 GB".
std::string SizeClassText(int64_t value);
