#pragma once
#include <CLI/CLI.hpp>

#include <functional>

namespace cli {

// Each command adds itself to the app and sets the action to run when it was chosen;
// the action returns the exit status.
using TCommandAction = std::function<int()>;

void AddCopyCommand(CLI::App& app, TCommandAction& action);
void AddDrivesCommand(CLI::App& app, TCommandAction& action);

} // namespace cli
