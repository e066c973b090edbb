#pragma once
#include "platform/Translation.h"

#include <CLI/CLI.hpp>

#include <functional>
#include <string>

namespace cli {

// Each command adds itself to the app and sets the action to run when it was chosen;
// the action returns the exit status.
using TCommandAction = std::function<int()>;

// The end of the help of every command that runs a job.
inline constexpr const char* kJobHelp = TrNoop(
    "While the job runs, stderr shows a progress line when it is a terminal (not with --quiet).\n"
    "Ctrl+C stops the job after the block in hand with \"User cancelled operation.\"; what was\n"
    "written stays. A gzip image cut short gets no trailer, so gzip -t and a restore call it\n"
    "cut. A failure prints the engine's message, such as \"Can't open source\" or \"Unable to\n"
    "write data to output\".\n"
    "Exit status: 0 done; 1 failed or cancelled; 2 invalid command line or choice, or a\n"
    "question answered No (also at the end of stdin).");

// A command that runs a job: its help ends with kJobHelp, and it takes --yes and --quiet.
inline CLI::App* AddJobCommand(CLI::App& app, const std::string& name, const std::string& description,
                               const std::string& footer, bool& yes, bool& quiet)
{
    CLI::App* command = app.add_subcommand(name, description);
    command->footer(footer + Tr(kJobHelp));
    command->add_flag("--yes,-y", yes, Tr("Answer Yes to every question"));
    command->add_flag("--quiet,-q", quiet, Tr("No progress line"));
    return command;
}

void AddCopyCommand(CLI::App& app, TCommandAction& action);
void AddDrivesCommand(CLI::App& app, TCommandAction& action);
void AddBackupRestoreCommands(CLI::App& app, TCommandAction& action);
void AddEraseCommand(CLI::App& app, TCommandAction& action);
void AddVerifyCommand(CLI::App& app, TCommandAction& action);
void AddProbeCommand(CLI::App& app, TCommandAction& action);
void AddFixCommand(CLI::App& app, TCommandAction& action);

} // namespace cli
