#include "cli/Commands.h"
#include "cli/EngineRun.h"
#include "cli/Terminal.h"
#include "verify/CapacityReport.h"
#include "verify/VerifyJob.h"
#include "storage/KivError.h"

#include <iostream>
#include <memory>
#include <optional>

namespace cli {

namespace {

struct TVerifyOptions {
    std::string Drive;
    bool Thorough = false;
    std::string Report;
    bool Yes = false;
    bool Quiet = false;
};

int RunVerify(const TVerifyOptions& options)
{
    const char letter = LetterOfArgument(options.Drive);
    if (const auto problem = ValidateVerify(!options.Drive.empty())) {
        PrintError(*problem);
        return esInvalid;
    }
    if (!letter || !IsRemovableDriveLetter(letter)) {
        PrintError(NotRemovableDriveText(options.Drive));
        return esInvalid;
    }
    // The report file is checked before anything is asked, and opened
    // before the drive is touched: the run's only record must not be lost
    // at its end, nor written over a device or onto the drive itself.
    if (!options.Report.empty()) {
        if (const auto problem = VerifyReportFileProblem(options.Report, letter)) {
            PrintError(*problem);
            return esInvalid;
        }
    }
    if (!AskYesNo(VerifyConfirmationText(letter), options.Yes))
        return esInvalid;
    std::optional<platform::TFile> report;
    if (!options.Report.empty()) {
        try {
            report.emplace(OpenVerifyReportFile(options.Report));
        } catch (const EKivError& error) {
            PrintError(error.what());
            return esInvalid;
        }
    }
    // The stages would only report a drive they cannot open; say why first.
    if (!MayOpenDrive(letter, true))
        return esFailed;

    TTerminalHost host(options.Quiet, options.Yes);
    TVerifyResult result;
    std::vector<std::string> lines;
    int status = RunWithTerminalHost(host, [&] {
        result = RunVerification(letter, !options.Thorough, [&lines](const std::string& line) {
            lines.push_back(line);
            std::cout << line << std::endl;
        });
    });
    // The cause of a failed transfer or a removal, as the other commands print theirs.
    for (const auto& cause : result.Causes)
        PrintError("drivewright-cli: " + cause);
    if (report) {
        try {
            WriteVerifyReport(*report, options.Report, lines);
        } catch (const EKivError& error) {
            PrintError(error.what());
            return esFailed;
        }
    }
    if (status != esSuccess)
        return status;
    if (result.Outcome != voCompleted)
        return esFailed;
    return result.Fake ? esFake : esSuccess;
}

} // namespace

void AddVerifyCommand(CLI::App& app, TCommandAction& action)
{
    auto options = std::make_shared<TVerifyOptions>();
    CLI::App* verify = app.add_subcommand("verify", "Verify the capacity of a removable drive (detects fake cards)");
    verify->footer(
        "Overwrites the whole drive with a block-numbered pattern (stage 1), reads it back and\n"
        "compares (stage 2), and prints the analysis report on stdout line by line: what the drive\n"
        "reports, the bytes written and verified, the verdict and the size the drive should have\n"
        "been sold as. Every byte on the drive is lost; its file systems are unmounted first.\n"
        "DRIVE is a letter that 'drivewright-cli drives' lists: E, e: or E:.\n"
        "The quick check moves 1 MiB blocks and counts to the nearest MiB; --thorough counts to\n"
        "the nearest 512 bytes. Reads bypass the page cache, so they see what the card stored.\n"
        "Asks \"Verifying a drive's capacity involves overwriting ALL data on it, ... Do you wish\n"
        "to verify the capacity of drive E:?\" [y/N] on stdin first.\n"
        "A card pulled mid-run gets no verdict: \"+++ The drive was removed before the operation\n"
        "finished.\" and the run fails. A failing card keeps its verdict, the stage naming the\n"
        "error after its count (\"+++ Read error at byte N: Input/output error\"), the cause on\n"
        "stderr.\n"
        "Ends with \"Operation complete.\", \"Operation failed to complete.\" or \"Operation\n"
        "cancelled.\" on stdout. --report FILE also saves the whole report there as plain text:\n"
        "a regular file, new or existing, never a link, folder or device, nor one on the drive\n"
        "being verified (refused with status 2 before anything is asked).\n"
        "While it runs, stderr shows a progress line per stage when it is a terminal (not with\n"
        "--quiet). Ctrl+C stops the stage in hand; the report then ends with \"Operation cancelled\n"
        "by user\".\n"
        "Exit status: 0 verified, the capacity is accurate or reasonably correct; 3 verified, the\n"
        "drive is probably a fake; 1 failed or cancelled; 2 invalid command line or choice, or\n"
        "the question answered No (also at the end of stdin).");
    verify->add_option("DRIVE", options->Drive, "The drive to verify (overwritten)");
    verify->add_flag("--thorough", options->Thorough, "Count to 512 bytes instead of the quick check's 1 MiB");
    verify->add_option("--report", options->Report, "Save the whole report to this file");
    verify->add_flag("--yes,-y", options->Yes, "Answer Yes to the question");
    verify->add_flag("--quiet,-q", options->Quiet, "No progress line");
    verify->callback([options, &action] { action = [options] { return RunVerify(*options); }; });
}

} // namespace cli
