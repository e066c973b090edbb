#pragma once
// Runs the built drivewright-cli as a user would, with its own environment and stdin.
#include "support/TestSupport.h"

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <sstream>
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

inline std::string CliPath()
{
    const char* cli = std::getenv("DW_CLI");
    return cli ? cli : "drivewright-cli";
}

// The shell command that feeds input to drivewright-cli; env is "NAME=VALUE ..." or empty.
inline std::string CliCommand(const std::string& arguments, const std::string& input, const std::string& env)
{
    return "printf %s " + ShellQuote(input) + " | " + env + " " + ShellQuote(CliPath()) + " " + arguments;
}

inline TCliRun RunCli(const std::string& arguments, const std::string& input = "", const std::string& env = "")
{
    TCliRun run;
    run.Status = testsupport::RunCommand(CliCommand(arguments, input, env) + " 2>&1", &run.Output);
    return run;
}

// The lines of a program's output, without their line breaks.
inline std::vector<std::string> Lines(const std::string& text)
{
    std::vector<std::string> lines;
    std::string line;
    std::istringstream in(text);
    while (std::getline(in, line))
        lines.push_back(line);
    return lines;
}

struct TCliSplitRun {
    int Status = -1;
    std::string Stdout;
    std::string Stderr;
};

// The same with stdout and stderr apart, for what must go to one of them.
inline TCliSplitRun RunCliSplit(const std::string& arguments, const std::string& input = "", const std::string& env = "")
{
    testsupport::TTempDir dir;
    TCliSplitRun run;
    run.Status = testsupport::RunCommand(CliCommand(arguments, input, env) + " 2>" + ShellQuote(dir / "stderr"), &run.Stdout);
    const auto bytes = testsupport::ReadFileBytes(dir / "stderr");
    run.Stderr.assign(bytes.begin(), bytes.end());
    return run;
}

#include <fcntl.h>
#include <pty.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

// The argv or envp form of texts, valid while texts lives unchanged.
inline std::vector<char*> CStringArray(std::vector<std::string>& texts)
{
    std::vector<char*> array;
    for (auto& text : texts)
        array.push_back(text.data());
    array.push_back(nullptr);
    return array;
}

inline std::vector<std::string> CliArguments(const std::vector<std::string>& arguments)
{
    std::vector<std::string> args{CliPath()};
    args.insert(args.end(), arguments.begin(), arguments.end());
    return args;
}

// A drivewright-cli started in the background, its output going to a file.
class TCliProcess {
public:
    TCliProcess(const std::vector<std::string>& arguments, const std::string& outputPath) : FOutput(outputPath)
    {
        std::vector<std::string> args = CliArguments(arguments);
        std::vector<char*> argv = CStringArray(args);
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
    // Never to pid 0 or -1, which would signal the test's own process group.
    void Signal(int signal)
    {
        if (FPid > 0)
            ::kill(FPid, signal);
    }
    pid_t Pid() const { return FPid; }
    int Wait()
    {
        // A process that never started has no status; waitpid(-1) would
        // wait for any child of the test instead (a file system daemon).
        if (FPid <= 0)
            return -1;
        int status = 0;
        ::waitpid(FPid, &status, 0);
        FPid = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
    // The exit status, or -1 while it still runs after `seconds`.
    int WaitFor(int seconds)
    {
        for (int i = 0; i < seconds * 100; ++i) {
            int status = 0;
            if (::waitpid(FPid, &status, WNOHANG) == FPid) {
                FPid = -1;
                return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            }
            ::usleep(10000);
        }
        return -1;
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

// Waits until the process catches the signal (its handler is installed), so
// a signal sent next is its handler's business, not a kill.
inline bool WaitUntilCatching(pid_t pid, int signal)
{
    for (int i = 0; i < 2000; ++i) {
        std::ifstream status("/proc/" + std::to_string(pid) + "/status");
        for (std::string line; std::getline(status, line);)
            if (line.rfind("SigCgt:", 0) == 0 && (std::stoull(line.substr(7), nullptr, 16) >> (signal - 1) & 1))
                return true;
        ::usleep(10000);
    }
    return false;
}

// Runs drivewright-cli on a pseudo terminal, as from an interactive shell:
// stdin, stdout and stderr are the terminal. extraEnv entries are NAME=VALUE.
inline TCliRun RunCliOnTerminal(const std::vector<std::string>& arguments, const std::vector<std::string>& extraEnv)
{
    // Everything the child needs is built before the fork.
    std::vector<std::string> args = CliArguments(arguments);
    std::vector<char*> argv = CStringArray(args);
    std::vector<std::string> env(extraEnv);
    for (char** e = environ; *e; ++e)
        env.emplace_back(*e);
    std::vector<char*> envp = CStringArray(env);

    TCliRun run;
    int master = -1;
    const pid_t pid = ::forkpty(&master, nullptr, nullptr, nullptr);
    if (pid < 0)
        return run;
    if (pid == 0) {
        ::execve(argv[0], argv.data(), envp.data());
        ::_exit(127);
    }
    char buffer[4096];
    for (;;) {
        const ssize_t n = ::read(master, buffer, sizeof buffer);
        if (n > 0) {
            run.Output.append(buffer, static_cast<size_t>(n));
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        break; // EIO once the child has closed the terminal
    }
    ::close(master);
    int status = 0;
    ::waitpid(pid, &status, 0);
    run.Status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return run;
}
