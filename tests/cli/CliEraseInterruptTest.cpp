// The slack wipe writes past the end of the user's files, so it may lose
// their data in two ways: another program writes a file while the wipe
// holds it longer than it is (and the wipe cuts back what that program
// added), or the wipe is killed, or the power cut, with a file longer than
// it was, its permissions or time changed. Here a program appends to files
// on the card while erase runs again and again, and erase is killed at many
// points; once the drive is used by the program again every file must be
// as it was, byte for byte, with its length, permissions and time.
#include "cli/CliSupport.h"

#include <gtest/gtest.h>

#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <map>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace testsupport;

namespace {

struct TFileState {
    std::vector<uint8_t> Bytes;
    mode_t Mode = 0;
    timespec Modified {};

    bool operator==(const TFileState& other) const
    {
        return Bytes == other.Bytes && Mode == other.Mode && Modified.tv_sec == other.Modified.tv_sec &&
               Modified.tv_nsec == other.Modified.tv_nsec;
    }
};

// Every ordinary file below root by its path below root.
std::map<std::string, TFileState> Snapshot(const std::string& root)
{
    std::map<std::string, TFileState> files;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
        if (!entry.is_regular_file() || entry.path().string().find("lost+found") != std::string::npos)
            continue;
        struct stat st {};
        ::lstat(entry.path().c_str(), &st);
        files[entry.path().string().substr(root.size())] = {ReadFileBytes(entry.path()), st.st_mode & 07777,
                                                            st.st_mtim};
    }
    return files;
}

// A real card: ext4 on a loop device, mounted.
class TCard {
public:
    explicit TCard(int sizeMiB)
    {
        if (RunCommand("truncate -s " + std::to_string(sizeMiB) + "M " + ShellQuote(FDir / "card.img") +
                       " && mkfs.ext4 -q -F -b 4096 -I 256 " + ShellQuote(FDir / "card.img") + " >/dev/null 2>&1") != 0)
            throw std::runtime_error("mkfs.ext4 failed");
        ::chmod(FDir.Path().c_str(), 0755);
        FLoop = std::make_unique<TLoopDevice>(FDir / "card.img");
        Mount();
    }
    ~TCard() { FMount.reset(); }
    void Mount() { FMount = std::make_unique<TMount>(FLoop->Device(), Root()); }
    void Unmount() { FMount.reset(); }
    std::string Root() const { return FDir / "card"; }
    std::string Env() const { return "DRIVEWRIGHT_DRIVES=" + ShellQuote("E=" + FLoop->Device()); }

private:
    TTempDir FDir;
    std::unique_ptr<TLoopDevice> FLoop;
    std::unique_ptr<TMount> FMount;
};

// drivewright-cli started in the background (as nobody when asked), its
// output thrown away.
pid_t StartCli(const std::string& env, bool ordinaryUser, const std::vector<std::string>& arguments)
{
    std::vector<std::string> args;
    if (ordinaryUser)
        args = {"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"};
    args.push_back(CliPath());
    args.insert(args.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv = CStringArray(args);
    const std::string drives = env.substr(env.find('=') + 1);
    const pid_t pid = ::fork();
    if (pid == 0) {
        // The value without the shell's quotes.
        ::setenv("DRIVEWRIGHT_DRIVES", drives.substr(1, drives.size() - 2).c_str(), 1);
        const int null = ::open("/dev/null", O_RDWR);
        ::dup2(null, 0);
        ::dup2(null, 1);
        ::dup2(null, 2);
        ::execvp(argv[0], argv.data());
        ::_exit(127);
    }
    return pid;
}

int RunAs(bool ordinaryUser, const std::string& env, const std::string& arguments, std::string* output)
{
    const std::string prefix = ordinaryUser ? "setpriv --reuid=65534 --regid=65534 --clear-groups " : "";
    return RunCommand(env + " " + prefix + ShellQuote(CliPath()) + " " + arguments + " </dev/null 2>&1", output);
}

class KilledSlackWipe : public ::testing::TestWithParam<bool> {};

// Killed at many points of a Gutmann slack wipe over files of every kind of
// permission, then the card unmounted and mounted again, then the next run
// (a repair, or the next slack wipe): every file as it was. Run by root, and
// by an ordinary user who owns the files (and must lift a read-only file's
// write bit to write it).
TEST_P(KilledSlackWipe, TheNextRunLeavesEveryFileAsItWas)
{
    DW_REQUIRE_ROOT();
    const bool ordinaryUser = GetParam();
    TCard card(24);
    const std::string root = card.Root() + "/";
    constexpr mode_t kModes[] = {0644, 0444, 0600, 0400, 0664};
    for (int i = 0; i < 120; ++i) {
        const std::string folder = i % 3 == 0 ? "" : i % 3 == 1 ? "DCIM/" : "docs/deep/";
        std::filesystem::create_directories(root + folder);
        const std::string path = root + folder + "file" + std::to_string(i) + ".bin";
        WriteFileBytes(path, PatternBytes(static_cast<size_t>(1 + i * 97 % 12000), static_cast<uint32_t>(i)));
        ::chmod(path.c_str(), kModes[i % 5]);
        const timespec times[2] = {{1600000000 + i, 111}, {1700000001 + 2 * i, 123456789 + i}};
        ::utimensat(AT_FDCWD, path.c_str(), times, 0);
        if (ordinaryUser)
            ::chown(path.c_str(), 65534, 65534);
    }
    if (ordinaryUser)
        RunCommand("chown -R 65534:65534 " + ShellQuote(card.Root()));
    ::sync();
    const auto before = Snapshot(root);
    ASSERT_EQ(before.size(), 120u);

    int changedByAKill = 0;
    int round = 0;
    for (const int delayMs : {0, 3, 10, 25, 50, 100, 200, 400}) {
        SCOPED_TRACE("killed " + std::to_string(delayMs) + " ms in");
        const pid_t cli = StartCli(card.Env(), ordinaryUser, {"erase", "E", "--file-slack", "--method", "gutmann"});
        ASSERT_GT(cli, 0);
        // From the moment its journal exists: the wipe is under way.
        for (int i = 0; i < 5000 && !FileExists(root + "~ZARidaz.jnl"); ++i)
            ::usleep(200);
        ::usleep(static_cast<useconds_t>(delayMs) * 1000);
        ::kill(cli, SIGKILL);
        int status = 0;
        ::waitpid(cli, &status, 0);
        ASSERT_TRUE(WIFSIGNALED(status)) << "the run ended before it was killed";
        const auto killed = Snapshot(root);
        if (killed != before)
            ++changedByAKill;
        // Root needs no write bit: no file's permissions change, even mid-run.
        if (!ordinaryUser)
            for (const auto& [name, state] : before)
                EXPECT_EQ(killed.at(name).Mode, state.Mode) << name;
        // The drive is used again, as after a power cut.
        card.Unmount();
        card.Mount();
        std::string output;
        const bool repair = round++ % 2 == 0;
        EXPECT_EQ(RunAs(ordinaryUser, card.Env(), repair ? "erase E --repair" : "erase E --file-slack --method zeros",
                        &output),
                  0)
            << output;
        EXPECT_FALSE(FileExists(root + "~ZARidaz.jnl"));
        const auto after = Snapshot(root);
        ASSERT_EQ(after.size(), before.size());
        for (const auto& [name, state] : before) {
            const TFileState& now = after.at(name);
            EXPECT_EQ(now.Bytes.size(), state.Bytes.size()) << name;
            EXPECT_TRUE(now.Bytes == state.Bytes) << name;
            EXPECT_EQ(now.Mode, state.Mode) << name;
            EXPECT_EQ(now.Modified.tv_sec, state.Modified.tv_sec) << name;
            EXPECT_EQ(now.Modified.tv_nsec, state.Modified.tv_nsec) << name;
        }
    }
    // Most kills land while a file is longer than it was: the repair was needed.
    EXPECT_GE(changedByAKill, 4);
}

INSTANTIATE_TEST_SUITE_P(Users, KilledSlackWipe, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "OrdinaryUser" : "Root"; });

// Appends numbered lines, one a millisecond, until SIGTERM: holding the file
// open all the time, or opening it for every line. Its exit status is 0
// when every write went through; the count of lines goes to countFd.
volatile sig_atomic_t gStopAppending = 0;

struct TAppender {
    pid_t Pid = -1;
    int CountFd = -1; // the read end of the pipe that brings the count
};

TAppender StartAppender(const std::string& path, bool holdOpen)
{
    int pipe[2];
    if (::pipe(pipe) != 0)
        return {};
    const pid_t pid = ::fork();
    if (pid != 0) {
        ::close(pipe[1]);
        return {pid, pipe[0]};
    }
    ::signal(SIGTERM, [](int) { gStopAppending = 1; });
    int fd = holdOpen ? ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT, 0644) : -1;
    int lines = 0;
    for (; !gStopAppending; ++lines) {
        if (!holdOpen)
            fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT, 0644);
        char line[32];
        const int length = std::snprintf(line, sizeof line, "line %06d\n", lines);
        if (fd < 0 || ::write(fd, line, static_cast<size_t>(length)) != length)
            ::_exit(1);
        if (!holdOpen)
            ::close(fd);
        ::usleep(1000);
    }
    if (::write(pipe[1], &lines, sizeof lines) != sizeof lines)
        ::_exit(1);
    ::_exit(0);
}

// Stops the appender; the lines it wrote, or -1 when one of its writes failed.
int StopAppender(const TAppender& appender)
{
    ::kill(appender.Pid, SIGTERM);
    int status = -1;
    ::waitpid(appender.Pid, &status, 0);
    int lines = -1;
    if (::read(appender.CountFd, &lines, sizeof lines) != sizeof lines)
        lines = -1;
    ::close(appender.CountFd);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? lines : -1;
}

std::vector<uint8_t> ExpectedLines(int lines)
{
    std::string text;
    char line[32];
    for (int i = 0; i < lines; ++i)
        text += std::string(line, static_cast<size_t>(std::snprintf(line, sizeof line, "line %06d\n", i)));
    return {text.begin(), text.end()};
}

// While other programs append to files on the card, the slack wipe runs
// over and over: no line is lost. The file held open all the time is
// never written and always listed.
TEST(SlackWipeBesideAWriter, NoAppendedLineIsLost)
{
    DW_REQUIRE_ROOT();
    TCard card(16);
    const std::string root = card.Root() + "/";
    for (int i = 0; i < 20; ++i)
        WriteFileBytes(root + "other" + std::to_string(i), PatternBytes(static_cast<size_t>(100 + i * 333), 5));
    const auto othersBefore = Snapshot(root);
    const TAppender held = StartAppender(root + "held.log", true);
    const TAppender reopened = StartAppender(root + "reopened.log", false);
    ASSERT_GT(held.Pid, 0);
    ASSERT_GT(reopened.Pid, 0);
    // The writers run for as long as the wipes take, however busy the machine.
    for (int run = 0; run < 3; ++run) {
        std::string output;
        const int status = RunAs(false, card.Env(), "erase E --file-slack --method gutmann", &output);
        EXPECT_EQ(status, 1) << output;
        EXPECT_NE(output.find("  " + root + "held.log\n"), std::string::npos) << output;
    }
    const int heldLines = StopAppender(held);
    const int reopenedLines = StopAppender(reopened);
    ASSERT_GT(heldLines, 0);
    ASSERT_GT(reopenedLines, 0);
    EXPECT_TRUE(ReadFileBytes(root + "held.log") == ExpectedLines(heldLines)) << "held.log";
    EXPECT_TRUE(ReadFileBytes(root + "reopened.log") == ExpectedLines(reopenedLines)) << "reopened.log";
    auto others = Snapshot(root);
    others.erase("held.log");
    others.erase("reopened.log");
    EXPECT_TRUE(others == othersBefore);
}

} // namespace
