/*
 * Registers the "verify" subcommand and runs a capacity verification of a drive or a whole card
 * when it is chosen. CLI11 fills a shared TVerifyOptions, and the subcommand's callback stores an
 * action that calls RunVerify after parsing. RunVerify maps the options onto a TVerifyChoice: it
 * resolves the drive or card, inverts --thorough into the quick-check switch, and copies the
 * output file names. It also builds a TVerifyOutput with two sinks, one for report lines and one
 * for error causes. The job then runs under RunJob with a terminal host taken from --quiet and
 * --yes.
 */
#include "cli/Commands.h"
#include "cli/RunJob.h"
#include "cli/Terminal.h"
#include "platform/Translation.h"
#include "verify/VerifyJob.h"

#include <iostream>
#include <memory>

namespace cli {

namespace {

// The three file names stay empty when their option is not given; every flag starts false.
struct TVerifyOptions {
    std::string Drive;
    bool WholeCard = false;
    bool Thorough = false;
    std::string Report;
    std::string Chart;
    std::string Csv;
    bool AppClass = false;
    bool Yes = false;
    bool Quiet = false;
};

int RunVerify(const TVerifyOptions& options)
{
    TVerifyChoice choice;
    // A trailing "+" on the drive ("E:+") or --whole-card selects the whole card holding the drive
    // instead of the drive itself; a failure comes back as error text inside the choice.
    choice.Drive = DriveOrCardArgumentOf(options.Drive, options.WholeCard);
    // The quick check is the default, so it is on unless --thorough was given.
    choice.QuickCheck = !options.Thorough;
    choice.ReportFile = options.Report;
    choice.ChartFile = options.Chart;
    choice.CsvFile = options.Csv;
    choice.AppClass = options.AppClass;
    // Report lines and causes take separate paths: report lines go to stdout, so a redirected
    // report holds only the report, while causes go to stderr.
    TVerifyOutput output;
    output.Report = [](const std::string& line) { std::cout << line << std::endl; };
    // The causes as the other commands print theirs.
    output.Cause = [](const std::string& cause) { PrintError("drivewright-cli: " + cause); };
    // The host is local to this call and is in force only while RunJob runs.
    TTerminalHost host(options.Quiet, options.Yes);
    // The job receives host, choice and output by reference; all three live until RunJob returns.
    return RunJob(host, [&](const TJobRunning& running) { return Run(host, choice, output, running); });
}

} // namespace

void AddVerifyCommand(CLI::App& app, TCommandAction& action)
{
    // The options object is shared between the parser, which writes into it, and the stored
    // action, which reads it after parsing.
    auto options = std::make_shared<TVerifyOptions>();
    CLI::App* verify = app.add_subcommand("verify", Tr("Verify the capacity of a removable drive (detects fake cards)"));
    verify->footer(
        Tr("Overwrites the whole drive with a block-numbered pattern (stage 1), reads it back and\n"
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
        "A completed run adds one line after the report: the sustained write (the slowest of\n"
        "256 slices of the drive after the first, which holds the card's cache burst) and the\n"
        "SD speed classes it meets and misses. --csv FILE saves each slice's write and read\n"
        "speed (offset_bytes,length_bytes,write_MBps,read_MBps; MB = 10^6 bytes) and --chart\n"
        "FILE.svg draws them; both follow --report's rules. PNG charts come from the desktop\n"
        "program. --app-class then reads and writes 4 KiB at random offsets in the drive's first\n"
        "GiB for about 30 s and prints one more line: the operations per second against the\n"
        "application performance classes A1 (1500 reads/s, 500 writes/s) and A2 (4000, 2000),\n"
        "which also need a sustained write of 10 MB/s.\n"
        "While it runs, stderr shows a progress line per stage when it is a terminal (not with\n"
        "--quiet). Ctrl+C stops the stage in hand; the report then ends with \"Operation cancelled\n"
        "by user\".\n"
        "Exit status: 0 verified, the capacity is accurate or reasonably correct; 3 verified, the\n"
        "drive is probably a fake; 1 failed or cancelled; 2 invalid command line or choice, or\n"
        "the question answered No (also at the end of stdin)."));
    // The positional may also end in "+", which DriveOrCardArgumentOf strips to find the letter.
    verify->add_option("DRIVE", options->Drive, Tr("The drive to verify (overwritten); E:+ the whole card that holds E:"));
    // This has the same effect as the "+" suffix, and either one is enough.
    verify->add_flag("--whole-card", options->WholeCard,
                     Tr("Verify the whole card that holds DRIVE, partition table included (as E:+)"));
    verify->add_flag("--thorough", options->Thorough, Tr("Count to 512 bytes instead of the quick check's 1 MiB"));
    verify->add_option("--report", options->Report, Tr("Save the whole report to this file"));
    verify->add_option("--chart", options->Chart, Tr("Save the speed chart to this SVG file"));
    verify->add_option("--csv", options->Csv, Tr("Save the speed of each slice of the drive to this CSV file"));
    verify->add_flag("--app-class", options->AppClass, Tr("Also test random 4 KiB reads and writes (A1, A2), about 30 s"));
    verify->add_flag("--yes,-y", options->Yes, Tr("Answer Yes to the question"));
    verify->add_flag("--quiet,-q", options->Quiet, Tr("No progress line"));
    // Parsing only records the action; the caller runs it, and its return value becomes the exit
    // status.
    verify->callback([options, &action] { action = [options] { return RunVerify(*options); }; });
}

} // namespace cli
