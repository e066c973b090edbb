/*
 * Registers the "probe" subcommand, which finds a removable drive's real capacity, and runs it
 * once parsing is done. The parsed values go into a shared TProbeOptions, and the subcommand's
 * callback stores a deferred action that calls RunProbe. RunProbe turns the drive letter and
 * --destructive into a TProbeChoice and runs it with Run under RunJob. A terminal host built from
 * --quiet and --yes handles the question and progress, and report lines are printed on stdout.
 */
#include "cli/Commands.h"
#include "cli/RunJob.h"
#include "cli/Terminal.h"
#include "platform/Translation.h"
#include "verify/ProbeJob.h"

#include <iostream>
#include <memory>

namespace cli {

namespace {

// Each flag stays false unless given; Drive stays empty when the positional is omitted.
struct TProbeOptions {
    std::string Drive;
    bool Destructive = false;
    bool Yes = false;
    bool Quiet = false;
};

int RunProbe(const TProbeOptions& options)
{
    TProbeChoice choice;
    // An empty or unlisted letter does not stop the command here; the resulting error text is
    // carried in the choice.
    choice.Drive = DriveArgumentOf(options.Drive);
    choice.Destructive = options.Destructive;
    // With Yes the host answers the question itself; with Quiet it shows no progress line.
    TTerminalHost host(options.Quiet, options.Yes);
    // RunJob turns an exception from the job into a printed error and status 1; otherwise the
    // job's own status is returned.
    return RunJob(host, [&](const TJobRunning& running) {
        return Run(host, choice, [](const std::string& line) { std::cout << line << std::endl; }, running);
    });
}

} // namespace

void AddProbeCommand(CLI::App& app, TCommandAction& action)
{
    // The parser and the stored action both keep this pointer, so the values CLI11 writes are the
    // ones RunProbe reads later.
    auto options = std::make_shared<TProbeOptions>();
    CLI::App* probe = app.add_subcommand("probe", Tr("Find a removable drive's real capacity in seconds (detects fake cards)"));
    probe->footer(
        Tr("Writes a few hundred test blocks at chosen places of the whole disk that holds DRIVE and\n"
        "reads them back, bypassing the page cache, to find how much the disk really stores: the\n"
        "highest address that keeps its data, to one block. Every block it writes is read and saved\n"
        "first, in an undo file on the system's disk ($XDG_STATE_HOME/drivewright/, by default\n"
        "~/.local/state/drivewright/), and written back at the end, also after Ctrl+C or an error;\n"
        "a probe that is killed leaves the file, and the next probe of that card writes the blocks\n"
        "back first, but only while every one of them still holds what the probe wrote. The disk's\n"
        "file systems are unmounted for the run. --destructive saves nothing, for speed: what the\n"
        "test blocks overwrite is lost.\n"
        "DRIVE is a letter that 'drivewright-cli drives' lists: E, e: or E:.\n"
        "Prints on stdout the claimed capacity, \"Real capacity: N bytes (1 GB)\", the verdict\n"
        "(\"genuine\", or \"fake, wraps at N bytes\", \"fake, loses writes beyond N bytes\", \"fake,\n"
        "returns zeros beyond N bytes\"), the card's write cache found or assumed (blocks are read\n"
        "back only after that much was written elsewhere), whether the data was kept, and the time\n"
        "taken; then \"Probe complete.\".\n"
        "Asks \"Probing drive E: writes test blocks across its whole disk, ... Do you wish to probe\n"
        "drive E:?\" [y/N] on stdin first. A disk that holds the running system is refused.\n"
        "'drivewright-cli fix DRIVE' then makes a fake usable at its real size.\n"
        "Exit status: 0 genuine; 3 fake (the real capacity is below the claimed one); 1 failed or\n"
        "cancelled; 2 invalid command line or choice, or the question answered No (also at the end\n"
        "of stdin)."));
    probe->add_option("DRIVE", options->Drive, Tr("The drive whose disk to probe"));
    probe->add_flag("--destructive", options->Destructive, Tr("Do not save and write back the blocks overwritten"));
    probe->add_flag("--yes,-y", options->Yes, Tr("Answer Yes to the question"));
    probe->add_flag("--quiet,-q", options->Quiet, Tr("No progress line"));
    // The action is stored rather than run, so the probe starts only when the caller invokes
    // action after the whole command line parsed cleanly.
    probe->callback([options, &action] { action = [options] { return RunProbe(*options); }; });
}

} // namespace cli
