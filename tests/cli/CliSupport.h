#pragma once
// Runs the built drivewright-cli as a user would, with its own environment and stdin.
#include "support/TestSupport.h"

#include <cstdlib>
#include <vector>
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

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

// A drivewright-cli started in the background, its output going to a file.
class TCliProcess {
public:
    TCliProcess(const std::vector<std::string>& arguments, const std::string& outputPath) : FOutput(outputPath)
    {
        const char* cli = std::getenv("DW_CLI");
        std::vector<std::string> args{cli ? cli : "drivewright-cli"};
        args.insert(args.end(), arguments.begin(), arguments.end());
        std::vector<char*> argv;
        for (auto& a : args)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 1, outputPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        posix_spawn_file_actions_adddup2(&actions, 1, 2);
        posix_spawn(&FPid, argv[0], &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
    }
    ~TCliProcess()
    {
        if (FPid > 0) {
            ::kill(FPid, SIGKILL);
            Wait();
        }
    }
    void Signal(int signal) { ::kill(FPid, signal); }
    int Wait()
    {
        int status = 0;
        ::waitpid(FPid, &status, 0);
        FPid = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
    std::string Output() const
    {
        const auto bytes = testsupport::ReadFileBytes(FOutput);
        return std::string(bytes.begin(), bytes.end());
    }

private:
    pid_t FPid = -1;
    std::string FOutput;
};
