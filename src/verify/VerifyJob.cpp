#include "verify/VerifyJob.h"

#include "engine/HostMessages.h"
#include "platform/DriveTable.h"
#include "platform/OSError.h"
#include "platform/OutputFile.h"
#include "storage/DateTime.h"
#include "storage/KivError.h"
#include "storage/Locations.h"
#include "verify/CapacityStage.h"

#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <exception>

namespace {

std::string UnableToSaveText(const std::string& fileName, const std::string& reason)
{
    return "Unable to save the report to " + fileName + ": " + reason;
}

} // namespace

std::optional<std::string> ValidateVerify(bool driveChosen)
{
    if (driveChosen)
        return std::nullopt;
    return "Please select which drive you wish to verify.";
}

std::string VerifyConfirmationText(char letter)
{
    return std::string("Verifying a drive's capacity involves overwriting ALL data on it, and requiring it to be "
                       "reformatted afterwards.\r\n\r\nDo you wish to verify the capacity of drive ") +
           letter + ":?";
}

std::optional<std::string> VerifyReportFileProblem(const std::string& fileName, char letter)
{
    if (const auto refusal = platform::OutputFileRefusal(fileName))
        return UnableToSaveText(fileName, *refusal);
    if (letter == 0)
        return std::nullopt;
    try {
        const platform::TDriveTable table = platform::LoadDriveTable();
        const platform::TDriveInfo* drive = table.Find(letter);
        if (drive && platform::OutputFileOnDrive(fileName, *drive))
            return UnableToSaveText(fileName, std::string("it lies on drive ") + drive->Letter +
                                                  ":, which is being verified");
    } catch (const platform::EDriveConfigError&) {
        // The run refuses such a table itself.
    }
    return std::nullopt;
}

platform::TFile OpenVerifyReportFile(const std::string& fileName)
{
    try {
        return platform::OpenOutputFile(fileName, false);
    } catch (const platform::EOutputFileError& error) {
        throw EKivError(UnableToSaveText(fileName, error.what()));
    }
}

void WriteVerifyReport(platform::TFile& file, const std::string& fileName, const std::vector<std::string>& lines)
{
    const auto fail = [&](int error) { throw EKivError(UnableToSaveText(fileName, std::strerror(error))); };
    std::string text;
    for (const auto& line : lines)
        text += line + "\n";
    if (file.Seek(0, SEEK_SET) != 0 || !file.SetEndOfFile())
        fail(errno);
    const platform::TIoResult written = file.Write(text.data(), text.size());
    if (!written.Ok())
        fail(written.Error);
    if (written.Bytes != text.size())
        fail(ENOSPC);
    // The report is the run's only record: it is on the disk before success is told.
    if (!file.Flush())
        fail(errno);
    try {
        file.Close();
    } catch (const platform::EOSError& error) {
        fail(error.ErrorCode());
    }
}

void SaveVerifyReport(const std::string& fileName, const std::vector<std::string>& lines)
{
    platform::TFile file = OpenVerifyReportFile(fileName);
    WriteVerifyReport(file, fileName, lines);
}

std::string VerifyReportFileName(char letter, double dateTime)
{
    using namespace std::chrono;
    const year_month_day date{sys_days(year(1899) / December / 30) + days(static_cast<int>(std::floor(dateTime)))};
    char text[64];
    std::snprintf(text, sizeof text, "verify-%c-%04d-%02u-%02u.txt", letter, static_cast<int>(date.year()),
                  static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()));
    return text;
}

TVerifyResult RunVerification(char letter, bool quickCheck, const TReportSink& sink)
{
    TVerifyResult result;
    const double start = CurrentDateTime();
    sink(std::string("Verifying capacity of drive: ") + letter + ":");
    const std::string devicePath = DevicePathOf(letter);
    const uint32_t blockBytes = VerifyBlockBytes(quickCheck);

    ReportGeometry(letter, sink);
    int64_t partitionBytes = 0;
    const bool partitionKnown = ReportPartition(letter, sink, partitionBytes);

    sink("Verifying reported capacity...");
    sink("Stage 1: Writing data...");
    double stageStart = CurrentDateTime();
    TStageEnd stage1;
    const int64_t written = RunCapacityStage(devicePath, true, partitionBytes, blockBytes, stage1);
    if (written == 0 || written == kStageNotOpened)
        sink("+++ Unable to write data");
    ReportStageEnd(stage1, true, written, result, sink);
    sink("Time taken for stage 1: " + ElapsedText(stageStart));
    result.Written = written;

    int64_t verified = 0;
    if (written > 0) {
        sink("Stage 2: Reading and verifying data...");
        stageStart = CurrentDateTime();
        TStageEnd stage2;
        stage2.Identity = stage1.Identity;
        verified = RunCapacityStage(devicePath, false, partitionBytes, blockBytes, stage2);
        if (verified == kStageNotOpened)
            sink("+++ Unable to read data");
        ReportStageEnd(stage2, false, verified, result, sink);
        sink("Time taken for stage 2: " + ElapsedText(stageStart));
    }
    result.Verified = verified;

    if (written == kStageCancelled || verified == kStageCancelled)
        result.Outcome = voCancelled;
    else if (written <= 0 || verified < 0)
        result.Outcome = voFailed;
    else
        result.Outcome = voCompleted;

    if (result.Outcome == voCompleted) {
        ReportAnalysis(result, partitionBytes, partitionKnown, blockBytes, sink);
        ReportNote(quickCheck, sink);
        ReportSummary(result, start, sink);
    }
    ReportClose(result.Outcome, sink);
    ShowMessageDialog(VerifyClosingText(result.Outcome), mtInformation, Buttons({mbOK}));
    return result;
}

TExitStatus Run(IEngineHost& host, const TVerifyChoice& choice, const TVerifyOutput& output,
                const TJobRunning& running)
{
    const TScopedHost hostInForce(host);
    const char letter = choice.Drive.Choice.Letter;
    std::optional<std::string> problem = ValidateVerify(choice.Drive.Chosen());
    if (!problem && !choice.Drive.Refusal.empty())
        problem = choice.Drive.Refusal;
    // The run's only record must not be lost at its end, nor written over
    // a device or onto the drive itself: it is checked before anything is
    // asked, and opened before the drive is touched.
    if (!problem && !choice.ReportFile.empty())
        problem = VerifyReportFileProblem(choice.ReportFile, letter);
    if (problem) {
        NoProblems(host, {*problem});
        return esInvalid;
    }
    if (!Confirmed(host, VerifyConfirmationText(letter), mtWarning))
        return esInvalid;
    std::optional<platform::TFile> reportFile;
    if (!choice.ReportFile.empty()) {
        try {
            reportFile.emplace(OpenVerifyReportFile(choice.ReportFile));
        } catch (const EKivError& error) {
            NoProblems(host, {error.what()});
            return esInvalid;
        }
    }
    // The stages would only report a drive they cannot open: why comes first.
    if (!DriveChoiceStands(host, choice.Drive.Choice, TDriveUse::duWrite))
        return esFailed;

    TVerifyResult result;
    std::vector<std::string> lines;
    std::exception_ptr raised;
    try {
        const TRunningScope busy(running);
        result = RunVerification(letter, choice.QuickCheck, [&](const std::string& line) {
            lines.push_back(line);
            if (output.Report)
                output.Report(line);
        });
    } catch (...) {
        raised = std::current_exception();
    }
    if (output.Cause)
        for (const auto& cause : result.Causes)
            output.Cause(cause);
    if (reportFile) {
        try {
            WriteVerifyReport(*reportFile, choice.ReportFile, lines);
        } catch (const EKivError& error) {
            NoProblems(host, {error.what()});
            if (!raised)
                return esFailed;
        }
    }
    if (raised)
        std::rethrow_exception(raised);
    if (result.Outcome != voCompleted)
        return esFailed;
    return result.Fake ? esFake : esSuccess;
}
