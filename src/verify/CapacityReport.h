#pragma once
// The analysis report of a capacity verification: what the drive says about
// itself, the two stage counts, and the verdict on whether it is genuine. It
// is the only statement the program makes about a card's authenticity, so its
// lines, thresholds and wording are fixed.
#include "storage/Locations.h"
#include "verify/CapacityStage.h"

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

// The sections of the report, in the order a run writes them (the verify
// job's RunVerification). What the drive says of itself: its geometry, and
// its partition, whose length (0 when unknown) partitionBytes receives;
// false when the drive gives no partition information.
void ReportGeometry(char letter, const TReportSink& sink);
bool ReportPartition(char letter, const TReportSink& sink, int64_t& partitionBytes);
// The same for a Device path, such as a whole card's "\\.\E:+".
void ReportGeometry(const Location& device, const TReportSink& sink);
bool ReportPartition(const Location& device, const TReportSink& sink, int64_t& partitionBytes);
// After a stage's failure line: a drive that went away; else after its
// count line, the transfer error that ended it, so a failing card reads
// apart from a fake one. The causes go to result.
void ReportStageEnd(const TStageEnd& end, bool writeStage, int64_t count, TVerifyResult& result,
                    const TReportSink& sink);
// Compares what was written with what came back, and with the partition,
// and gives result its verdict.
void ReportAnalysis(TVerifyResult& result, int64_t partitionBytes, bool partitionKnown, uint32_t blockBytes,
                    const TReportSink& sink);
void ReportNote(bool quickCheck, const TReportSink& sink);
// start: when the run began (days, as CurrentDateTime gives them).
void ReportSummary(const TVerifyResult& result, double start, const TReportSink& sink);
// The last lines of a cancelled or failed run; none for a completed one.
void ReportClose(TVerifyOutcome outcome, const TReportSink& sink);
// The message that closes a run: "Operation complete.", "Operation failed
// to complete." or "Operation cancelled.", with the pointer to the report.
std::string VerifyClosingText(TVerifyOutcome outcome);

// A byte count with the largest unit it fills, at most MB: "953 MB".
std::string SizeText(int64_t value);

// The time since the date-time since (days, as CurrentDateTime gives them),
// rounded to milliseconds, as a time of day in the user's long time format;
// whole days are left out.
std::string ElapsedText(double since);
std::string ElapsedText(double since, double now);

// The nominal size a drive of this real capacity would be sold as: "2 GB".
std::string SizeClassText(int64_t value);
