// probe and fix on Windows: named, so that they are not taken for typing
// errors, but not built there (the probe's undo file, the disk's identity
// and the rewritten partition table use Linux's own calls).
#include "cli/Commands.h"

#include <iostream>

namespace cli {

namespace {

void AddUnavailable(CLI::App& app, TCommandAction& action, const std::string& name, const std::string& description)
{
    CLI::App* command = app.add_subcommand(name, description + " (Linux only)");
    command->allow_extras();
    command->callback([&action, name] {
        action = [name] {
            std::cerr << "drivewright-cli: " << name << " is not available on Windows; it runs on Linux\n";
            return 2;
        };
    });
}

} // namespace

void AddProbeCommand(CLI::App& app, TCommandAction& action)
{
    AddUnavailable(app, action, "probe", "Find a removable drive's real capacity in seconds (detects fake cards)");
}

void AddFixCommand(CLI::App& app, TCommandAction& action)
{
    AddUnavailable(app, action, "fix", "Make a fake card usable at its real size (new partition table and file system)");
}

} // namespace cli
