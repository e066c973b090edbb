/*
 * Registers the "fix" subcommand with CLI11 and runs a limit-to-real-size job when it is chosen.
 * AddFixCommand binds the parsed values into a shared TFixOptions, and the parser's callback only
 * stores an action, so nothing runs until the caller invokes that action after parsing. RunFix
 * checks the --fs name, resolves the drive letter into a TLimitChoice and hands it to Run inside
 * RunJob. A terminal host set from --quiet and --yes answers the questions, and each report line
 * goes to stdout.
 */
#include "cli/Commands.h"
#include "cli/RunJob.h"
#include "cli/Terminal.h"
#include "platform/Translation.h"
#include "storage/Formatting.h"
#include "verify/LimitToRealSize.h"

#include <iostream>
#include <memory>

namespace cli {

namespace {

// CLI11 fills these values during parsing, and RunFix reads them afterwards; Size stays 0 when
// --size is absent, because --size itself accepts only positive numbers.
struct TFixOptions {
    std::string Drive;
    std::string Fs;
    std::string Label;
    int64_t Size = 0;
    bool Yes = false;
    bool Quiet = false;
};

int RunFix(const TFixOptions& options)
{
    // An unknown name yields no value, so the command exits with esInvalid (status 2) before any
    // drive is resolved or touched.
    const auto fs = LimitFsOfName(options.Fs);
    if (!fs) {
        PrintError(SubstituteParams(Tr("--fs takes vfat, exfat or ext4, not \"%1\"."), {options.Fs}));
        return esInvalid;
    }
    TLimitChoice choice;
    // The result carries either a drive choice or an error text; the text is not checked here but
    // travels in the choice to Run.
    choice.Drive = DriveArgumentOf(options.Drive);
    choice.Fs = *fs;
    choice.Label = options.Label;
    choice.SizeBytes = options.Size;
    TTerminalHost host(options.Quiet, options.Yes);
    // The lambda captures host and choice by reference, which holds because RunJob returns before
    // either goes out of scope; std::endl flushes each report line as it comes.
    return RunJob(host, [&](const TJobRunning& running) {
        return Run(host, choice, [](const std::string& line) { std::cout << line << std::endl; }, running);
    });
}

} // namespace

void AddFixCommand(CLI::App& app, TCommandAction& action)
{
    // A shared pointer lets the options outlive this function: CLI11 writes through the references
    // given to add_option, and the stored action keeps its own copy of the pointer.
    auto options = std::make_shared<TFixOptions>();
    CLI::App* fix = app.add_subcommand("fix", Tr("Make a fake card usable at its real size (new partition table and file system)"));
    fix->footer(
        Tr("Probes the whole disk that holds DRIVE first, as 'drivewright-cli probe' does (its data is\n"
        "kept, and the probe's question is asked), to find its real capacity. Then, after a second\n"
        "question naming the disk, its claimed and its real size, writes a new MBR partition table\n"
        "with one partition from 4 MiB to the largest multiple of 4 MiB not above the real capacity,\n"
        "and makes a file system on it: --fs vfat (FAT32, mkfs.vfat from dosfstools), exfat\n"
        "(mkfs.exfat from exfatprogs) or ext4, with --label L. ALL data on the disk is lost.\n"
        "--size BYTES limits the partition to less than the real capacity; a size above what the\n"
        "probe finds is refused. A card the probe calls genuine is left alone unless --size is\n"
        "given.\n"
        "Refused before anything is written: a disk that holds the running system, and one with a\n"
        "file system that cannot be unmounted (in use).\n"
        "DRIVE is a letter that 'drivewright-cli drives' lists: E, e: or E:.\n"
        "Prints the probe's report, then \"Partition table: MBR, ...\" and \"File system: ...\";\n"
        "then \"Limit to real size complete.\".\n"
        "Exit status: 0 done; 1 failed or cancelled; 2 invalid command line or choice, a refusal,\n"
        "or a question answered No (also at the end of stdin)."));
    fix->add_option("DRIVE", options->Drive, Tr("The drive whose disk to limit (overwritten)"));
    fix->add_option("--fs", options->Fs, Tr("The file system: vfat, exfat or ext4"))->required();
    fix->add_option("--label", options->Label, Tr("The file system's label"));
    fix->add_option("--size", options->Size, Tr("Limit to this many bytes (at most the real capacity)"))
        ->check(CLI::PositiveNumber);
    fix->add_flag("--yes,-y", options->Yes, Tr("Answer Yes to both questions"));
    fix->add_flag("--quiet,-q", options->Quiet, Tr("No progress line"));
    // CLI11 calls this only when "fix" was parsed; the action is captured by reference, so the
    // caller's TCommandAction must outlive parsing.
    fix->callback([options, &action] { action = [options] { return RunFix(*options); }; });
}

} // namespace cli
