/*
 * Adds the erase subcommand and runs a secure erase of a whole volume or card, or of a mounted
 * drive's free space and file slack. The parser fills a shared options record and enforces which
 * flags go together; the callback stores an action that calls RunEraseCommand. RunEraseCommand
 * turns the method and verify names into values, builds the erase choice and runs it through
 * RunJob with a shredder and a terminal host that both live for the run.
 */
#include "cli/Commands.h"
#include "cli/RunJob.h"
#include "cli/Terminal.h"
#include "platform/Translation.h"
#include "erase/EraseJob.h"
#include "storage/Formatting.h"

#include <memory>

namespace cli {

namespace {

// Method and Verify are names checked only when the command runs; their defaults are the
// Pseudorandom title and "last".
struct TEraseOptions {
    std::string Drive;
    bool WholeCard = false;
    bool Entire = false;
    bool UnusedStorage = false;
    bool FileSlack = false;
    bool Repair = false;
    std::string Method = MethodTitle(smPseudorandom);
    int64_t Passes = 1;
    std::string Verify = "last";
    bool Discard = false;
    bool Trim = false;
    bool Yes = false;
    bool Quiet = false;
};

// "\"Zeros\" (zeros), ... or \"Gutmann (35 pass)\" (gutmann)"
std::string MethodNames()
{
    // For example, with three methods A, B and C the result is "A" (a), "B" (b) or "C" (c): a
    // comma before each middle item and the translated " or " before the last.
    std::string names;
    for (int i = 0; i < kShredMethodCount; ++i) {
        const auto method = static_cast<TShredMethod>(i);
        // The separator comes before each name: none for the first and " or " for the last.
        names += (i == 0 ? "" : i + 1 == kShredMethodCount ? Tr(" or ") : ", ") + std::string("\"") +
                 MethodTitle(method) + "\" (" + MethodShortName(method) + ")";
    }
    return names;
}

// Returns esInvalid, after a message, for an unknown method or verify name; otherwise it returns
// the job's status.
int RunEraseCommand(const TEraseOptions& options)
{
    // The message for an unknown method lists every title and short name that is accepted.
    const auto method = MethodOfName(options.Method);
    if (!method) {
        PrintError(SubstituteParams(Tr("Unknown method \"%1\": use %2."), {options.Method, MethodNames()}));
        return esInvalid;
    }
    const auto verify = VerifyOfName(options.Verify);
    if (!verify) {
        PrintError(SubstituteParams(Tr("Unknown --verify \"%1\": use off, last or all."), {options.Verify}));
        return esInvalid;
    }
    TEraseChoice choice;
    choice.Drive = DriveOrCardArgumentOf(options.Drive, options.WholeCard);
    choice.EntireDrive = options.Entire;
    // FreeSpace is set when either free-space part is asked for; the two parts are still passed on
    // one by one.
    choice.FreeSpace = options.UnusedStorage || options.FileSlack;
    choice.UnusedStorage = options.UnusedStorage;
    choice.FileSlack = options.FileSlack;
    choice.Method = *method;
    // Passes is passed on for every method, though only Zeros, Ones and Pseudorandom data make use
    // of it.
    choice.Passes = options.Passes;
    choice.Repair = options.Repair;
    choice.Verify = *verify;
    choice.Discard = options.Discard;
    choice.TrimFreeSpace = options.Trim;
    // The shredder is created here and passed by reference, so it lives until the job ends.
    TShredder shredder;
    TTerminalHost host(options.Quiet, options.Yes);
    return RunJob(host, [&](const TJobRunning& running) { return Run(host, shredder, choice, running); });
}

} // namespace

void AddEraseCommand(CLI::App& app, TCommandAction& action)
{
    auto options = std::make_shared<TEraseOptions>();
    // The description is left empty because the footer below carries the whole help text.
    CLI::App* erase = AddJobCommand(app, "erase", Tr("Securely erase a removable drive, or its unused storage and file slack"),
        "", options->Yes, options->Quiet);
    // Its own end of the help: a cancelled erase ends otherwise than a copy.
    erase->footer(
        Tr("DRIVE is a letter that 'drivewright-cli drives' lists: E, e: or E:.\n"
        "--entire overwrites the whole volume, from its first byte to the end of its partition, with\n"
        "every pass of the method; the drive's file systems are unmounted first, and it must be\n"
        "formatted afterwards. It asks \"WARNING: The option you have selected will DESTROY all\n"
        "data on the drive E: Are you sure you wish to proceed?\" [y/N] on stdin first.\n"
        "--unused-storage fills the free space of the drive's mounted file system with files that\n"
        "are overwritten with every pass and then destroyed; --file-slack overwrites the bytes\n"
        "between every file's end and the end of its last cluster, giving each file back its\n"
        "length, modification time and permissions (files in hidden folders are not visited).\n"
        "Both need the drive mounted writable (a virtual drive: its mount= folder; as root, a\n"
        "formatted drive that is not mounted is mounted for the run in a private folder) and ask\n"
        "nothing; given both, the slack is wiped only once the unused storage was wiped in full.\n"
        "METHOD is a title or a short name: \"Zeros\" (zeros), \"Ones\" (ones), \"Pseudorandom\n"
        "data\" (random, the default), \"RCMP (DSX)\" (rcmp), \"US DoD 5220.22-M (E)\" (dod-e),\n"
        "\"US DoD 5220.22-M (ECE)\" (dod-ece) or \"Gutmann (35 pass)\" (gutmann). --passes\n"
        "(default 1) counts the passes of Zeros, Ones and Pseudorandom data; the other methods\n"
        "make their own number of passes and ignore it.\n"
        "--verify reads the whole drive back from the medium after the last pass (last, the\n"
        "default), after every pass (all) or never (off), and compares it with what the pass wrote;\n"
        "a byte that differs or cannot be read ends the erase unable, with \"Verification failed at\n"
        "byte N\" and the count of bad blocks. It cannot see a counterfeit that wraps at a whole\n"
        "number of blocks (1 MiB), nor under zeros or ones one that wraps at all: 'drivewright-cli\n"
        "verify' finds those.\n"
        "--discard releases the drive's blocks afterwards (flash media), and says whether the drive\n"
        "then reads as zeros; a drive without discard is told so, and that is no failure. --trim\n"
        "releases the free blocks of the drive's file system after --unused-storage (FITRIM).\n"
        "A file is written only while no other program has it open; one another program opens\n"
        "meanwhile is cut back at once and given to it as it was. A journal in the drive's root\n"
        "(~ZARidaz.jnl) records each file before it is touched: after a kill or a power cut at\n"
        "most the file in hand differs, and the next free-space or slack erase of the drive (or\n"
        "--repair alone) puts it back. Run as root, the clusters ext4 keeps back for itself are\n"
        "released for the run.\n"
        "Prints \"Overwrite complete.\" or \"Operation canceled.\" on stdout, or the cause (a line\n"
        "starting \"drivewright-cli: \") and \"Unable to complete overwrite.\" with a hint on stderr;\n"
        "a file slack wipe lists the files whose slack could not be overwritten on stdout under\n"
        "\"The following files could not have their slack space shredded:\", and any such file,\n"
        "or free space out of reach (kept for root, or by the file system), ends it unable.\n"
        "While the erase runs, stderr shows a progress line when it is a terminal (not with\n"
        "--quiet). Ctrl+C stops it at the next block (or file) with \"Operation canceled.\"; the\n"
        "fill files of a free-space wipe are destroyed before it ends.\n"
        "Exit status: 0 done; 1 failed or cancelled; 2 invalid command line or choice, or the\n"
        "question answered No (also at the end of stdin)."));
    erase->add_option("DRIVE", options->Drive, Tr("The drive to erase; E:+ the whole card that holds E: (with --entire)"));
    erase->add_flag("--whole-card", options->WholeCard,
                    Tr("Erase the whole card that holds DRIVE, partition table included (as E:+; with --entire)"));
    auto* entire = erase->add_flag("--entire", options->Entire, Tr("Destroy the entire drive's contents"));
    auto* unused = erase->add_flag("--unused-storage", options->UnusedStorage, Tr("Overwrite the drive's free space"));
    auto* slack = erase->add_flag("--file-slack", options->FileSlack, Tr("Overwrite the slack after every file"));
    auto* repair = erase->add_flag("--repair", options->Repair,
                                   Tr("Put back what an interrupted erase left on the drive, and nothing else"));
    // --entire cannot be combined with either free-space part.
    entire->excludes(unused);
    entire->excludes(slack);
    // --repair runs on its own and excludes all three erase modes.
    repair->excludes(entire);
    repair->excludes(unused);
    repair->excludes(slack);
    erase->add_option("--method", options->Method, Tr("Overwrite method (default \"Pseudorandom data\")"));
    erase->add_option("--passes", options->Passes, Tr("Passes of Zeros, Ones and Pseudorandom data (default 1)"));
    auto* verify = erase->add_option("--verify", options->Verify,
                                     Tr("Read the drive back after the last pass (last, the default), every pass (all) "
                                     "or never (off)"));
    auto* discard = erase->add_flag("--discard", options->Discard,
                                    Tr("Release the drive's blocks afterwards (flash media), with --entire"));
    auto* trim = erase->add_flag("--trim", options->Trim,
                                 Tr("Release the file system's free blocks afterwards, with --unused-storage"));
    // --verify and --discard are accepted only together with --entire, and --trim only with
    // --unused-storage; otherwise parsing fails.
    verify->needs(entire);
    discard->needs(entire);
    trim->needs(unused);
    // The action captures the shared record, so the options stay alive until it runs.
    erase->callback([options, &action] { action = [options] { return RunEraseCommand(*options); }; });
}

} // namespace cli
