/*
 * Runs and stops the faultfs helper daemon for tests. The constructor turns TFaultFsOptions into
 * command-line flags, spawns the helper with its output logged to a file in the fixture's
 * temporary directory, and polls until the served file shows the claimed size. Vanish signals the
 * daemon with SIGUSR1 and waits until the file stops answering; Kill ends it at once but leaves
 * the mount; Stop, run by the destructor, unmounts, lazily when busy, and reaps. Each path that
 * reaps the child sets FPid to -1, so no later call signals or waits on a reused pid.
 */
#include "support/FaultFs.h"

#include "platform/Mounts.h"

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <spawn.h>
#include <stdexcept>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace testsupport {

namespace {

using namespace std::chrono_literals;

std::string HelperPath()
{
    const char* path = std::getenv("DW_FAULTFS");
    // The DW_FAULTFS environment variable overrides the path built in.
    return path ? path : DW_FAULTFS_PATH;
}

// Has the child ended? Reaps it when it has.
bool Exited(pid_t pid)
{
    // waitpid with WNOHANG gives 0 while the child runs, its pid once reaped, and a negative value
    // on error, such as a child already reaped, which also counts as ended so no wait spins on it.
    const pid_t reaped = ::waitpid(pid, nullptr, WNOHANG);
    return reaped == pid || reaped < 0;
}

// Polls check every few milliseconds until it holds or the time is up.
template <class TCheck>
bool WaitFor(std::chrono::milliseconds limit, TCheck check)
{
    const auto deadline = std::chrono::steady_clock::now() + limit;
    // The check runs before the first sleep, so a condition that already holds returns at once;
    // false comes back only after a check made at or after the deadline failed.
    while (!check()) {
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(5ms);
    }
    return true;
}

std::string ReadLog(const std::string& path)
{
    const auto bytes = ReadFileBytes(path);
    return std::string(bytes.begin(), bytes.end());
}

} // namespace

std::optional<std::string> TFaultFs::Unavailable()
{
    if (::geteuid() != 0)
        return std::string("needs root for FUSE mounts and loop devices");
    if (::access("/dev/fuse", R_OK | W_OK) != 0)
        return std::string("no usable /dev/fuse");
    if (::access(HelperPath().c_str(), X_OK) != 0)
        return "the faultfs helper is missing: " + HelperPath();
    return std::nullopt;
}

// FDir is declared first in the class, so it exists before the paths built from it are
// initialised.
TFaultFs::TFaultFs(const TFaultFsOptions& options)
    : FMountPoint(FDir / "mnt"), FFilePath(FMountPoint + "/disk"),
      FBackingPath(options.BackingPath.empty() ? FDir / "backing" : options.BackingPath)
{
    if (::mkdir(FMountPoint.c_str(), 0755) != 0)
        throw std::runtime_error("cannot create " + FMountPoint);

    std::vector<std::string> args{HelperPath(), "--size=" + std::to_string(options.SizeBytes),
                                  "--backing=" + FBackingPath, "--die-with-parent"};
    if (options.RealBytes >= 0) {
        args.push_back("--real=" + std::to_string(options.RealBytes));
        // LoseWrites takes precedence over Fake.
        args.push_back(options.LoseWrites                               ? "--fake=lose"
                       : options.Fake == platform::TFakeMode::fmZeros ? "--fake=zeros"
                                                                       : "--fake=wrap");
    }
    if (options.FailReadAtBytes >= 0)
        args.push_back("--fail-read-at=" + std::to_string(options.FailReadAtBytes));
    if (options.RateBytes > 0)
        args.push_back("--rate=" + std::to_string(options.RateBytes));
    if (options.BurstBytes > 0)
        args.push_back("--burst=" + std::to_string(options.BurstBytes));
    if (options.FailWriteAfterBytes >= 0)
        args.push_back("--fail-write-after=" + std::to_string(options.FailWriteAfterBytes));
    if (options.FailWriteAtBytes >= 0)
        args.push_back("--fail-write-at=" + std::to_string(options.FailWriteAtBytes));
    if (options.CacheBytes > 0)
        args.push_back("--cache=" + std::to_string(options.CacheBytes));
    if (options.DelayUs > 0)
        args.push_back("--delay-us=" + std::to_string(options.DelayUs));
    if (options.WriteDelayMicros > 0)
        args.push_back("--write-delay-us=" + std::to_string(options.WriteDelayMicros));
    // Both error numbers are always passed, with EIO as their default.
    args.push_back("--write-errno=" + std::to_string(options.WriteErrno));
    args.push_back("--vanish-errno=" + std::to_string(options.VanishErrno));
    args.push_back(FMountPoint);
    // The argv pointers point into the strings of args, so args must stay unchanged until the
    // spawn is done.
    std::vector<char*> argv;
    for (auto& arg : args)
        argv.push_back(arg.data());
    argv.push_back(nullptr);

    const std::string log = FDir / "faultfs.log";
    // stdin reads /dev/null and stdout and stderr both go to the log, whose text the start-up
    // error below carries.
    posix_spawn_file_actions_t actions;
    ::posix_spawn_file_actions_init(&actions);
    ::posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    ::posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ::posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
    // posix_spawn returns its error number instead of setting errno, hence strerror(spawned);
    // argv[0] is used as a path, not searched for.
    const int spawned = ::posix_spawn(&FPid, argv[0], &actions, nullptr, argv.data(), environ);
    ::posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) {
        FPid = -1;
        throw std::runtime_error("cannot start " + args[0] + ": " + std::strerror(spawned));
    }

    bool exited = false;
    // Ready means the file reports exactly SizeBytes; a daemon that exits first ends the wait at
    // once instead of after 10 seconds.
    const bool ready = WaitFor(10s, [&] {
        exited = Exited(FPid);
        struct stat st {};
        return exited || (::stat(FFilePath.c_str(), &st) == 0 && st.st_size == options.SizeBytes);
    });
    // Exited already reaped the child, so FPid is cleared before Stop, which would otherwise
    // signal and wait on that pid.
    if (exited)
        FPid = -1;
    if (!ready || exited) {
        // Stop unmounts anything the daemon may have mounted before failing.
        Stop();
        throw std::runtime_error("faultfs did not start: " + ReadLog(log));
    }
}

TFaultFs::~TFaultFs()
{
    Stop();
}

void TFaultFs::Vanish()
{
    if (FPid < 0 || ::kill(FPid, SIGUSR1) != 0)
        throw std::runtime_error("faultfs is not running");
    // The file stops answering once the daemon has taken the signal.
    struct stat st {};
    // Vanish returns only once stat of the file fails, so the caller's next operation already sees
    // the pulled card.
    if (!WaitFor(5s, [&] { return ::stat(FFilePath.c_str(), &st) != 0; }))
        throw std::runtime_error("faultfs did not vanish");
}

void TFaultFs::Kill()
{
    // The mount is left in place; Stop removes it later.
    if (FPid < 0)
        return;
    ::kill(FPid, SIGKILL);
    ::waitpid(FPid, nullptr, 0);
    FPid = -1;
}

bool TFaultFs::Mounted() const
{
    // Matches the mount point string exactly against the current mount table.
    for (const auto& entry : platform::ReadMountInfo())
        if (entry.MountPoint == FMountPoint)
            return true;
    return false;
}

// A busy mount (a file still open, a loop device still attached) is detached
// lazily and its daemon killed, since it would serve the detached mount for as
// long as those users hold it: they see ENOTCONN, as after a pulled card, and
// nothing stays mounted.
void TFaultFs::Stop()
{
    bool busy = false;
    // A plain unmount fails on a busy mount, which is then detached with MNT_DETACH.
    if (Mounted() && ::umount2(FMountPoint.c_str(), 0) != 0) {
        busy = true;
        ::umount2(FMountPoint.c_str(), MNT_DETACH);
    }
    // After Kill or a failed start there is no child left to reap.
    if (FPid < 0)
        return;
    // Unmounted, the daemon leaves by itself.
    if (busy || !WaitFor(2s, [&] { return Exited(FPid); })) {
        ::kill(FPid, SIGKILL);
        ::waitpid(FPid, nullptr, 0);
    }
    FPid = -1;
}

} // namespace testsupport
