/*
 * Validates and runs a capacity verification of a drive or a whole card, and saves the report,
 * speed samples and chart it produces. Run checks the choice and each output file against every
 * volume being verified, asks for confirmation, and opens every output file before the drive is
 * touched. It then calls RunVerification, which writes the card (stage 1), reads it back (stage 2,
 * only when something was written), and sends report lines through a sink. The collected lines,
 * the CSV and the SVG chart then go into the files already open, through WriteOutput, which
 * truncates, writes, flushes and closes. An exception from the run is rethrown after saving;
 * otherwise a failed save or an outcome other than completed gives esFailed.
 */
#include "verify/VerifyJob.h"

#include "engine/HostMessages.h"
#include "engine/RunContext.h"
#include "platform/DriveTable.h"
#include "platform/OSError.h"
#include "platform/OutputFile.h"
#include "platform/Translation.h"
#include "storage/DateTime.h"
#include "storage/Formatting.h"
#include "storage/KivError.h"
#include "storage/Locations.h"
#include "verify/CapacityStage.h"
#include "verify/SpeedChart.h"

#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <exception>

namespace {

// What cannot be saved: the whole sentence, the file as %1 and the reason as %2.
constexpr const char* kReportWhat = TrNoop("Unable to save the report to %1: %2");
// The same %1/%2 sentence shape as the report's, for the chart and the CSV.
constexpr const char* kChartWhat = TrNoop("Unable to save the chart to %1: %2");
constexpr const char* kCsvWhat = TrNoop("Unable to save the speed samples to %1: %2");

std::string UnableToSaveText(const std::string& fileName, const std::string& reason, const char* what = kReportWhat)
{
    return SubstituteParams(Tr(what), {fileName, reason});
}

// Why the WHAT cannot go to fileName: only a regular file takes it, never
// one on the drive being verified (letter, or 0 for none).
std::optional<std::string> OutputFileProblem(const std::string& fileName, char letter, const char* what)
{
    // A refusal from OutputFileRefusal is reported before any drive is looked at.
    if (const auto refusal = platform::OutputFileRefusal(fileName))
        return UnableToSaveText(fileName, *refusal, what);
    // Letter 0 skips the drive check.
    if (letter == 0)
        return std::nullopt;
    try {
        // The drive table is loaded afresh on each call. When it cannot be loaded, the file passes
        // this check.
        const platform::TDriveTable table = platform::LoadDriveTable();
        const platform::TDriveInfo* drive = table.Find(letter);
        if (drive && platform::OutputFileOnDrive(fileName, *drive))
            return UnableToSaveText(
                fileName, SubstituteParams(Tr("it lies on drive %1:, which is being verified"), {drive->Letter}), what);
    } catch (const platform::EDriveConfigError&) {
        // The run refuses such a table itself.
    }
    return std::nullopt;
}

platform::TFile OpenOutput(const std::string& fileName, const char* what)
{
    try {
        return platform::OpenOutputFile(fileName, false);
    } catch (const platform::EOutputFileError& error) {
        // Becomes an EKivError holding the whole sentence, so callers show a single message.
        throw EKivError(UnableToSaveText(fileName, error.what(), what));
    }
}

// Replaces what the open file held with bytes, puts them on the disk and
// closes it.
void WriteOutput(platform::TFile& file, const std::string& fileName, const std::string& bytes, const char* what)
{
    // fail throws, so the first failed step below ends the save.
    const auto fail = [&](int error) { throw EKivError(UnableToSaveText(fileName, std::strerror(error), what)); };
    // Rewinding and truncating first means shorter new content leaves no tail of old bytes.
    if (file.Seek(0, SEEK_SET) != 0 || !file.SetEndOfFile())
        fail(errno);
    const platform::TIoResult written = file.Write(bytes.data(), bytes.size());
    if (!written.Ok())
        fail(written.Error);
    // A short write that reports no error is given as no space left.
    if (written.Bytes != bytes.size())
        fail(ENOSPC);
    // A saved file may be the run's only record: it is on the disk before success is told.
    if (!file.Flush())
        fail(errno);
    try {
        file.Close();
    } catch (const platform::EOSError& error) {
        fail(error.ErrorCode());
    }
}

} // namespace

std::optional<std::string> ValidateVerify(bool driveChosen)
{
    if (driveChosen)
        return std::nullopt;
    return Tr("Please select which drive you wish to verify.");
}

std::string VerifyConfirmationText(char letter)
{
    // The \r\n breaks are part of the text that is translated.
    return SubstituteParams(Tr("Verifying a drive's capacity involves overwriting ALL data on it, and requiring it to be "
                               "reformatted afterwards.\r\n\r\nDo you wish to verify the capacity of drive %1:?"),
                            {letter});
}

std::optional<std::string> VerifyReportFileProblem(const std::string& fileName, char letter)
{
    return OutputFileProblem(fileName, letter, kReportWhat);
}

// Accepts .svg always and .png only when pngAllowed is set. Any other name gets a reason that fits
// the case; a .png on the command line gets its own sentence.
std::optional<std::string> VerifyChartFileProblem(const std::string& fileName, char letter, bool pngAllowed)
{
    if (IsSvgFileName(fileName) || (pngAllowed && IsPngFileName(fileName)))
        return OutputFileProblem(fileName, letter, kChartWhat);
    if (pngAllowed)
        return UnableToSaveText(fileName, Tr("name a file ending in .svg or .png"), kChartWhat);
    if (IsPngFileName(fileName))
        return UnableToSaveText(fileName,
                                Tr("the command line draws SVG charts only; name a file ending in .svg, or save a PNG "
                                   "from the desktop program's speed chart"),
                                kChartWhat);
    return UnableToSaveText(fileName, Tr("name a file ending in .svg"), kChartWhat);
}

std::optional<std::string> VerifyCsvFileProblem(const std::string& fileName, char letter)
{
    return OutputFileProblem(fileName, letter, kCsvWhat);
}

platform::TFile OpenVerifyReportFile(const std::string& fileName)
{
    return OpenOutput(fileName, kReportWhat);
}

void WriteVerifyReport(platform::TFile& file, const std::string& fileName, const std::vector<std::string>& lines)
{
    std::string text;
    for (const auto& line : lines)
        text += line + "\n";
    WriteOutput(file, fileName, text, kReportWhat);
}

void SaveVerifyFile(const std::string& fileName, const std::string& bytes, const std::string& what)
{
    // The desktop program names what it saves in English.
    const char* sentence = what == "chart" ? kChartWhat : what == "speed samples" ? kCsvWhat : kReportWhat;
    platform::TFile file = OpenOutput(fileName, sentence);
    WriteOutput(file, fileName, bytes, sentence);
}

void SaveVerifyReport(const std::string& fileName, const std::vector<std::string>& lines)
{
    platform::TFile file = OpenVerifyReportFile(fileName);
    WriteVerifyReport(file, fileName, lines);
}

std::string VerifyReportFileName(char letter, double dateTime)
{
    using namespace std::chrono;
    // The whole days of dateTime are added to the base day the code fixes; floor drops the time of
    // day. Letter 'E' gives a name of the form "verify-E-YYYY-MM-DD.txt".
    const year_month_day date{sys_days(year(1899) / December / 30) + days(static_cast<int>(std::floor(dateTime)))};
    char text[64];
    std::snprintf(text, sizeof text, "verify-%c-%04d-%02u-%02u.txt", letter, static_cast<int>(date.year()),
                  static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()));
    return text;
}

TVerifyResult RunVerification(char letter, bool quickCheck, const TReportSink& sink, TCardSpeed* speed,
                              std::optional<std::chrono::milliseconds> appClassPhase)
{
    // A choice holding only the letter, with the rest defaulted.
    return RunVerification(TDriveChoice{letter, {}}, quickCheck, sink, speed, appClassPhase);
}

TVerifyResult RunVerification(const TDriveChoice& drive, bool quickCheck, const TReportSink& sink,
                              TCardSpeed* speed, std::optional<std::chrono::milliseconds> appClassPhase)
{
    const char letter = drive.Letter;
    // ownSpeed lets callers pass null, and the reset stops old samples from mixing in.
    TCardSpeed ownSpeed;
    if (!speed)
        speed = &ownSpeed;
    *speed = {};
    TVerifyResult result;
    const double start = CurrentDateTime();
    sink(SubstituteParams(Tr("Verifying capacity of drive: %1"), {DriveNameOf(drive)}));
    // A whole card is written through the choice's device path, a volume through its letter's
    // path. Geometry and partition are always reported from the choice's path.
    const std::string devicePath = drive.WholeCard ? DevicePathOfChoice(drive) : DevicePathOf(letter);
    const uint32_t blockBytes = VerifyBlockBytes(quickCheck);

    ReportGeometry(DevicePathOfChoice(drive), sink);
    int64_t partitionBytes = 0;
    // partitionBytes is filled here and handed to both stages.
    const bool partitionKnown = ReportPartition(DevicePathOfChoice(drive), sink, partitionBytes);

    sink(Tr("Verifying reported capacity..."));
    sink(Tr("Stage 1: Writing data..."));
    double stageStart = CurrentDateTime();
    TStageEnd stage1;
    // Each stage gets its own run context, recording into the write track or the read track.
    TRunContext writeRun(Host(), nullptr);
    writeRun.RecordSpeed(&speed->Write);
    const int64_t written = RunCapacityStage(devicePath, true, partitionBytes, blockBytes, stage1, writeRun);
    // Written 0 or kStageNotOpened gets this extra line; ReportStageEnd reports every stage end.
    if (written == 0 || written == kStageNotOpened)
        sink(Tr("+++ Unable to write data"));
    ReportStageEnd(stage1, true, written, result, sink);
    sink(SubstituteParams(Tr("Time taken for stage 1: %1"), {ElapsedText(stageStart)}));
    result.Written = written;

    int64_t verified = 0;
    // Reading runs only after some data was written, and stage 1's Identity is handed to stage 2.
    if (written > 0) {
        sink(Tr("Stage 2: Reading and verifying data..."));
        stageStart = CurrentDateTime();
        TStageEnd stage2;
        stage2.Identity = stage1.Identity;
        TRunContext readRun(Host(), nullptr);
        readRun.RecordSpeed(&speed->Read);
        verified = RunCapacityStage(devicePath, false, partitionBytes, blockBytes, stage2, readRun);
        if (verified == kStageNotOpened)
            sink(Tr("+++ Unable to read data"));
        ReportStageEnd(stage2, false, verified, result, sink);
        sink(SubstituteParams(Tr("Time taken for stage 2: %1"), {ElapsedText(stageStart)}));
    }
    result.Verified = verified;

    // A cancellation in either stage wins over failure. Verified 0 after a positive write is not
    // negative, so it counts as completed.
    if (written == kStageCancelled || verified == kStageCancelled)
        result.Outcome = voCancelled;
    else if (written <= 0 || verified < 0)
        result.Outcome = voFailed;
    else
        result.Outcome = voCompleted;

    // Analysis, note and summary are given only for completed runs; ReportClose follows every
    // outcome.
    if (result.Outcome == voCompleted) {
        ReportAnalysis(result, partitionBytes, partitionKnown, blockBytes, sink);
        ReportNote(quickCheck, sink);
        ReportSummary(result, start, sink);
    }
    ReportClose(result.Outcome, sink);
    // Beyond the analysis: what the card's sustained write makes of the
    // speed classes printed on it.
    if (result.Outcome == voCompleted) {
        const auto sustained = SustainedWriteMBps(speed->Write);
        if (sustained)
            sink(SpeedClassLine(*sustained));
        // Random IOPS are measured only when a phase length was given; the sustained speed goes
        // along even when absent.
        if (appClassPhase)
            sink(AppClassLine(MeasureRandomIops(devicePath, *appClassPhase), sustained));
    }
    // The closing dialog is shown for every outcome.
    ShowMessageDialog(VerifyClosingText(result.Outcome), mtInformation, Buttons({mbOK}));
    return result;
}

TExitStatus Run(IEngineHost& host, const TVerifyChoice& choice, const TVerifyOutput& output,
                const TJobRunning& running)
{
    const TScopedHost hostInForce(host);
    const char letter = choice.Drive.Choice.Letter;
    std::optional<std::string> problem = ValidateVerify(choice.Drive.Chosen());
    // The choice's refusal is used only when a drive was chosen.
    if (!problem && !choice.Drive.Refusal.empty())
        problem = choice.Drive.Refusal;
    // The run's only record must not be lost at its end, nor written over
    // a device or onto the drive itself: it is checked before anything is
    // asked, and opened before the drive is touched.
    // A whole card is every one of its volumes.
    for (const char volume : problem ? std::vector<char>{} : VolumeLettersOf(choice.Drive.Choice)) {
        if (!problem && !choice.ReportFile.empty())
            problem = VerifyReportFileProblem(choice.ReportFile, volume);
        if (!problem && !choice.ChartFile.empty())
            problem = VerifyChartFileProblem(choice.ChartFile, volume, false);
        if (!problem && !choice.CsvFile.empty())
            problem = VerifyCsvFileProblem(choice.CsvFile, volume);
    }
    if (problem) {
        NoProblems(host, {*problem});
        return esInvalid;
    }
    const std::string question =
        choice.Drive.Choice.WholeCard
            ? SubstituteParams(Tr("Verifying the capacity of a whole card overwrites ALL data on it, its partition "
                                  "table included, and it must be partitioned and formatted afterwards.\r\n\r\nDo "
                                  "you wish to verify the capacity of %1?"),
                               {DriveWordsOf(choice.Drive.Choice)})
            : VerifyConfirmationText(letter);
    // A declined question ends the run with esInvalid as well.
    if (!Confirmed(host, question, mtWarning))
        return esInvalid;
    std::optional<platform::TFile> reportFile;
    std::optional<platform::TFile> chartFile;
    std::optional<platform::TFile> csvFile;
    // Any file that fails to open ends the run with esInvalid before the drive is written.
    try {
        if (!choice.ReportFile.empty())
            reportFile.emplace(OpenVerifyReportFile(choice.ReportFile));
        if (!choice.ChartFile.empty())
            chartFile.emplace(OpenOutput(choice.ChartFile, kChartWhat));
        if (!choice.CsvFile.empty())
            csvFile.emplace(OpenOutput(choice.CsvFile, kCsvWhat));
    } catch (const EKivError& error) {
        NoProblems(host, {error.what()});
        return esInvalid;
    }
    // The stages would only report a drive they cannot open: why comes first.
    if (!DriveChoiceStands(host, choice.Drive.Choice, TDriveUse::duWrite))
        return esFailed;

    TVerifyResult result;
    TCardSpeed speed;
    std::vector<std::string> lines;
    // An exception is held so the lines gathered so far are still saved before it is rethrown.
    std::exception_ptr raised;
    try {
        const TRunningScope busy(running);
        // The sink keeps every line for the report file and also forwards it to output.Report when
        // that is set.
        result = RunVerification(choice.Drive.Choice, choice.QuickCheck, [&](const std::string& line) {
            lines.push_back(line);
            if (output.Report)
                output.Report(line);
        }, &speed, choice.AppClass ? std::optional(choice.AppClassPhase) : std::nullopt);
    } catch (...) {
        raised = std::current_exception();
    }
    // Causes and speed are handed out even after an exception; the result then holds its defaults.
    if (output.Cause)
        for (const auto& cause : result.Causes)
            output.Cause(cause);
    if (output.Speed)
        output.Speed(speed);
    bool saved = true;
    // Only EKivError is caught. Each failure is shown and clears saved, and the remaining files
    // are still written.
    const auto save = [&](const std::function<void()>& write) {
        try {
            write();
        } catch (const EKivError& error) {
            NoProblems(host, {error.what()});
            saved = false;
        }
    };
    if (reportFile)
        save([&] { WriteVerifyReport(*reportFile, choice.ReportFile, lines); });
    if (csvFile)
        save([&] { WriteOutput(*csvFile, choice.CsvFile, SpeedSamplesCsv(speed), kCsvWhat); });
    if (chartFile)
        save([&] {
            // The chart is laid out at the fixed SVG size.
            WriteOutput(*chartFile, choice.ChartFile, SpeedChartSvg(LayOutSpeedChart(speed, kSvgChartWidth,
                                                                                     kSvgChartHeight)),
                        kChartWhat);
        });
    // A failed save decides the status only when the run raised nothing.
    if (!saved && !raised)
        return esFailed;
    if (raised)
        std::rethrow_exception(raised);
    if (result.Outcome != voCompleted)
        return esFailed;
    return result.Fake ? esFake : esSuccess;
}
