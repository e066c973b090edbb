#pragma once
// Runs the built drivewright-cli as a user would, with its own environment and stdin.
#include "support/TestSupport.h"

#include <cstdlib>
#include <string>

struct TCliRun {
    int Status = -1;
    std::string Output; // stdout and stderr together
};

inline std::string ShellQuote(const std::string& text)
{
    std::string out = "'";
    for (char c : text)
        out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

inline TCliRun RunCli(const std::string& arguments, const std::string& input = "", const std::string& env = "")
{
    const char* cli = std::getenv("DW_CLI");
    TCliRun run;
    const std::string command = "printf %s " + ShellQuote(input) + " | " + env + " " + ShellQuote(cli ? cli : "drivewright-cli") +
                                " " + arguments + " 2>&1";
    run.Status = testsupport::RunCommand(command, &run.Output);
    return run;
}
