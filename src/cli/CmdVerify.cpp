#include "cli/Commands.h"
#include "cli/RunJob.h"
#include "cli/Terminal.h"
#include "verify/VerifyJob.h"

#include <iostream>
#include <memory>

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
    TVerifyChoice choice;
    choice.Drive = DriveArgumentOf(options.Drive);
    choice.QuickCheck = !options.Thorough;
    choice.ReportFile = options.Report;
    TVerifyOutput output;
    output.Report = [](const std::string& line) { std::cout << line << std::endl; };
    // The causes as the other commands print theirs.
    output.Cause = [](const std::string& cause) { PrintError("drivewright-cli: " + cause); };
    TTerminalHost host(options.Quiet, options.Yes);
    return RunJob(host, [&](const TJobRunning& running) { return Run(host, choice, output, running); });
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
