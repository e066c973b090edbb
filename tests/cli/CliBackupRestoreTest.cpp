// backup and restore put a whole card at stake: they must refuse every bad
// choice before touching anything, ask the dialog's question and write nothing
// when it is not answered Yes, pick raw or gzip as the dialog does, end every
// failure with the engine's message and status 1, and leave a complete gzip
// member behind when Ctrl+C stops a compressed backup.
#include "cli/CliSupport.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <map>
#include <thread>

#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>

using namespace testsupport;

namespace {

using TBytes = std::vector<uint8_t>;

// 3 MiB plus 4096 is 3149824 bytes. Read in 1 MiB blocks, that gives three full blocks and a
// fourth of 4096 bytes, so the end-of-input path runs with a partial block.
constexpr size_t kCardBytes = (3 << 20) + 4096; // the last 1 MiB block is short
// The target is larger than the card, so after a restore the last 4194304 - 3149824 = 1044480
// bytes of the old target must still be there.
constexpr size_t kTargetBytes = 4 << 20;

// An incompressible first MiB, then text that deflates well, so the levels differ.
TBytes CardBytes()
{
    // The text loop appends whole lines until the size reaches at least kCardBytes, so it usually
    // overshoots by part of a line.
    TBytes bytes = PatternBytes(1 << 20, 7);
    for (int line = 0; bytes.size() < kCardBytes; ++line) {
        const std::string text = "DCIM/100MEDIA/IMG_" + std::to_string(line * 7919 % 100000) + ".JPG 4032x3024\n";
        bytes.insert(bytes.end(), text.begin(), text.end());
    }
    // Trims the overshoot so the card is exactly kCardBytes long, cutting through the last text
    // line.
    bytes.resize(kCardBytes);
    return bytes;
}

// Takes head by value so it can append to its own copy and return that copy.
TBytes Concat(TBytes head, const TBytes& tail)
{
    head.insert(head.end(), tail.begin(), tail.end());
    return head;
}

// Clamps count to the size, so asking for more bytes than exist returns the whole vector and never
// reads past its end.
TBytes Prefix(const TBytes& bytes, size_t count)
{
    return TBytes(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(std::min(count, bytes.size())));
}

TBytes Gunzip(const std::string& path)
{
    std::string out;
    // The exit status and stderr are ignored. For a cut member the result is whatever gzip wrote
    // before it failed, which the Ctrl+C test needs.
    testsupport::RunCommand("gzip -dc " + ShellQuote(path) + " 2>/dev/null", &out);
    return TBytes(out.begin(), out.end());
}

// The gzip header's FNAME, and the deflate data after the header.
std::string GzipName(const TBytes& gz)
{
    // Returns empty when the buffer is shorter than the 10-byte fixed header or when FLG (byte 3)
    // lacks 0x08. Otherwise the name is the zero-terminated string that starts at offset 10.
    if (gz.size() < 10 || !(gz[3] & 0x08))
        return {};
    std::string name;
    for (size_t i = 10; i < gz.size() && gz[i] != 0; ++i)
        name += static_cast<char>(gz[i]);
    return name;
}

TBytes DeflateData(const TBytes& gz)
{
    // Skips the zero-terminated FNAME, then FCOMMENT, each only if its flag is set. The 8-byte
    // CRC32 and size trailer stays in the result, so comparisons check those too.
    size_t at = 10;
    for (const uint8_t flag : {0x08, 0x10}) // FNAME, FCOMMENT
        if (gz.size() > 3 && (gz[3] & flag))
            while (at < gz.size() && gz[at++] != 0) {
            }
    // The clamp covers a header whose string never ends: the result is then empty rather than an
    // out-of-range iterator.
    return TBytes(gz.begin() + static_cast<std::ptrdiff_t>(std::min(at, gz.size())), gz.end());
}

// Each test gets a fresh temporary directory holding card image e.img (drive E) and target image
// f.img (drive F). The member initializers fill both before SetUp writes them.
class CliBackupRestore : public ::testing::Test {
protected:
    void SetUp() override
    {
        WriteFileBytes(Dir / "e.img", Card);
        WriteFileBytes(Dir / "f.img", OldTarget);
    }

    std::string Drives() const
    {
        // C is declared fixed, so it is listed but may not be backed up. E carries label CARD. The
        // drive specs are separated by ';'.
        return "C=" + (Dir / "c.img") + ",size=1M,type=fixed;E=" + (Dir / "e.img") + ",label=CARD;F=" + (Dir / "f.img");
    }
    // The whole list is shell-quoted because ';' would otherwise end the command in the shell.
    std::string Env() const { return "DRIVEWRIGHT_DRIVES=" + ShellQuote(Drives()); }

    std::string BackupQuestion(const std::string& image) const
    {
        // Tests compare stderr against this text whole, so any change to the CLI's prompt wording
        // must be made here too.
        return "Are you sure you wish to backup drive E: to:\n\n" + image + " [y/N] ";
    }

    // Declaration order matters: OldTargetTail is built from OldTarget, which must be initialized
    // before it.
    TTempDir Dir;
    const TBytes Card = CardBytes();
    const TBytes OldTarget = PatternBytes(kTargetBytes, 9);
    // OldTargetTail is the bytes of the old target past the card's length: what a restore of the
    // card must leave untouched.
    const TBytes OldTargetTail = TBytes(OldTarget.begin() + kCardBytes, OldTarget.end());
};

TEST_F(CliBackupRestore, RoundTripsRawAndGzipImages)
{
    const struct {
        std::string Image, BackupOptions, RestoreOptions;
        bool Compressed;
        std::string NameInHeader;
    } cases[] = {
        {"card.img", "", "", false, ""},
        {"card.img.gz", "", "", true, "card.img"},
        {"card.max", " --level Max", " --decompress", true, "card.max"},
    };
    // An older, longer file sits at the image path first. A raw backup must shrink it to the
    // card's size, and a gzip backup must replace it.
    const TBytes olderImage = PatternBytes(kTargetBytes, 3); // longer than the card
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Image);
        const std::string image = Dir / c.Image;
        WriteFileBytes(image, olderImage);
        // The target is reset for each case because the previous case's restore overwrote its
        // start.
        WriteFileBytes(Dir / "f.img", OldTarget);

        // The answer "y" read from stdin is echoed after the question in stderr, which the next
        // check expects.
        const auto backup = RunCliSplit("backup e: " + ShellQuote(image) + c.BackupOptions, "y\n", Env());
        ASSERT_EQ(backup.Status, 0) << backup.Stderr;
        EXPECT_EQ(backup.Stdout, "Backup completed successfully.\n");
        EXPECT_EQ(backup.Stderr, BackupQuestion(image) + "y\n");
        const TBytes written = ReadFileBytes(image);
        if (c.Compressed) {
            EXPECT_EQ(RunCommand("gzip -t " + ShellQuote(image)), 0);
            EXPECT_EQ(Gunzip(image), Card) << "a compressed backup replaces the file";
            // A ".gz" name stores the name without that suffix in the header. A name without
            // ".gz", compressed only through --level, keeps its full name.
            EXPECT_EQ(GzipName(written), c.NameInHeader);
        } else {
            EXPECT_EQ(written, Card) << "a raw image ends where the backup ends: nothing of an older one stays";
        }

        // card.max has no ".gz" suffix, so its case passes --decompress explicitly.
        const auto restore = RunCliSplit("restore " + ShellQuote(image) + " F" + c.RestoreOptions, "y\n", Env());
        ASSERT_EQ(restore.Status, 0) << restore.Stderr;
        EXPECT_EQ(restore.Stdout, "Restore completed successfully.\n");
        EXPECT_EQ(restore.Stderr, "Are you sure you wish to restore \n\n" + image + "\n\nto drive F:? [y/N] y\n");
        const TBytes target = ReadFileBytes(Dir / "f.img");
        EXPECT_EQ(target, Concat(Card, OldTargetTail)) << "the image is written and the bytes after it stay";
    }
    // The source card must be unchanged after three backups.
    EXPECT_EQ(ReadFileBytes(Dir / "e.img"), Card);
}

TEST_F(CliBackupRestore, BackupLevelFollowsTheNameUnlessChosen)
{
    // The same engine at a known level gives the same deflate data; only the
    // header's time and name differ.
    std::map<std::string, TBytes> reference;
    for (const std::string level : {"Default", "Max", "Level1"}) {
        const std::string path = Dir / ("ref-" + level + ".gz");
        // copy at each level with 1 MiB buffers gives reference streams. Only the deflate data and
        // trailer are kept, since header time and name differ from a backup's.
        const auto run = RunCli("copy '\\\\.\\E:' " + ShellQuote(path) + " --compress " + level + " --buffer 1M --yes", "", Env());
        ASSERT_EQ(run.Status, 0) << run.Output;
        reference[level] = DeflateData(ReadFileBytes(path));
    }
    // These fail fast if the card data stops separating the levels, which would make the cases
    // below prove nothing.
    ASSERT_NE(reference["Default"], reference["Max"]);
    ASSERT_NE(reference["Default"], reference["Level1"]);

    const struct {
        std::string Image, Options, Level; // no level: a raw image
    } cases[] = {
        {"a.img.gz", "", "Default"},  {"b.gz", " --level Max", "Max"}, {"c.img", " --level Level1", "Level1"},
        {"d.GZ", "", ""},             {"e.gz", " --level None", ""},   {"plain.img", "", ""},
    };
    for (const auto& c : cases) {
        const std::string image = Dir / c.Image;
        const auto run = RunCli("backup E " + ShellQuote(image) + c.Options + " --yes", "", Env());
        ASSERT_EQ(run.Status, 0) << c.Image << "\n" << run.Output;
        if (c.Level.empty())
            EXPECT_EQ(ReadFileBytes(image), Card) << c.Image;
        else
            EXPECT_EQ(DeflateData(ReadFileBytes(image)), reference[c.Level]) << c.Image << " at " << c.Level;
    }
}

TEST_F(CliBackupRestore, RestoreDecompressesByNameFlagOrContent)
{
    // The same gzip bytes are stored under three names, so only the name and the flags differ
    // between cases.
    ASSERT_EQ(RunCommand("gzip -c " + ShellQuote(Dir / "e.img") + " > " + ShellQuote(Dir / "card.img.gz")), 0);
    const TBytes gz = ReadFileBytes(Dir / "card.img.gz");
    WriteFileBytes(Dir / "card.GZ", gz);
    WriteFileBytes(Dir / "card.bin", gz);
    const struct {
        std::string Arguments;
        bool Decompressed;
    } cases[] = {
        {"card.img.gz", true},
        {"card.img.gz --raw", false},
        // The content is gzip whatever the name: never written compressed unasked.
        {"card.GZ", true},
        {"card.GZ --raw", false},
        {"card.bin --decompress", true},
    };
    for (const auto& c : cases) {
        WriteFileBytes(Dir / "f.img", OldTarget);
        // Arguments is appended unquoted so its flags split into separate words. Only the
        // directory part is quoted.
        const auto run = RunCli("restore " + ShellQuote(Dir.Path()) + "/" + c.Arguments + " F --yes", "", Env());
        ASSERT_EQ(run.Status, 0) << c.Arguments << "\n" << run.Output;
        const TBytes expected = c.Decompressed ? Concat(Card, OldTargetTail)
                                               : Concat(gz, TBytes(OldTarget.begin() + gz.size(), OldTarget.end()));
        EXPECT_EQ(ReadFileBytes(Dir / "f.img"), expected) << c.Arguments;
    }
}

TEST_F(CliBackupRestore, ChecksReportEveryProblemAndTouchNothing)
{
    const std::string notListed = " is not a removable drive; 'drivewright-cli drives' lists them.\n";
    const struct {
        std::string Arguments, Errors;
        // Texts compared whole must match exactly, including that every problem is reported in one
        // run rather than only the first.
        bool Exact; // our own texts are compared whole, the parser's only in part
    } cases[] = {
        {"backup", "Please specify which drive is to be backed up.\nPlease specify where to store the backup.\n", true},
        {"restore", "Please specify drive to restore.\nPlease specify which backup to restore.\n", true},
        {"backup '' x.img", "Please specify which drive is to be backed up.\n", true},
        {"backup E", "Please specify where to store the backup.\n", true},
        {"restore x.img", "Please specify drive to restore.\n", true},
        {"backup C: x.img", "Drive C:" + notListed, true},
        {"restore x.img Q", "Drive Q" + notListed, true},
        {"backup EF x.img", "Drive EF" + notListed, true},
        {"backup C ''", "Drive C" + notListed + "Please specify where to store the backup.\n", true},
        {"backup E x.img --level Best",
         "Unknown compression level \"Best\": use None, Fastest, Default, Max, Level1, Level2, Level3, Level4, "
         "Level5, Level6, Level7, Level8 or Level9.\n",
         true},
        {"restore x.img E --raw --decompress", "excludes", false},
        {"backup E x.img y.img", "y.img", false},
    };
    for (const auto& c : cases) {
        const auto run = RunCliSplit(c.Arguments + " --yes", "", Env());
        // Status 2 marks a refused command line. Engine failures use 1 instead, as a later test
        // shows.
        EXPECT_EQ(run.Status, 2) << c.Arguments << "\n" << run.Stderr;
        if (c.Exact)
            EXPECT_EQ(run.Stderr, c.Errors) << c.Arguments;
        else
            EXPECT_NE(run.Stderr.find(c.Errors), std::string::npos) << c.Arguments << "\n" << run.Stderr;
        EXPECT_EQ(run.Stdout, "") << c.Arguments;
    }
    // No case may create the image or change the card, although --yes skipped every question.
    EXPECT_FALSE(FileExists(Dir / "x.img"));
    EXPECT_EQ(ReadFileBytes(Dir / "e.img"), Card);
}

TEST_F(CliBackupRestore, QuestionNotAnsweredYesWritesNothing)
{
    WriteFileBytes(Dir / "card.img", Card);
    // "n", "no", end of input with no answer, and an unrelated word all count as not Yes.
    for (const std::string answers : {"n\n", "no\n", "", "sure\n"}) {
        const auto backup = RunCliSplit("backup E " + ShellQuote(Dir / "new.img"), answers, Env());
        EXPECT_EQ(backup.Status, 2) << backup.Stderr;
        // rfind at position 0 checks that stderr starts with the question. Whatever follows it is
        // not compared.
        EXPECT_EQ(backup.Stderr.rfind(BackupQuestion(Dir / "new.img"), 0), 0u) << backup.Stderr;
        EXPECT_EQ(backup.Stdout, "");
        EXPECT_FALSE(FileExists(Dir / "new.img"));

        const auto restore = RunCliSplit("restore " + ShellQuote(Dir / "card.img") + " F", answers, Env());
        EXPECT_EQ(restore.Status, 2) << restore.Stderr;
        EXPECT_EQ(restore.Stdout, "");
        EXPECT_EQ(ReadFileBytes(Dir / "f.img"), OldTarget);
    }
}

// A question may wait as long as the user likes. The card swapped into the
// drive meanwhile (another card, of another size) is refused once the
// answer comes, and never written.
TEST_F(CliBackupRestore, ACardSwappedAtTheQuestionIsNeverWritten)
{
    WriteFileBytes(Dir / "card.img", Card);
    const TBytes other = PatternBytes(kTargetBytes / 2, 4);
    WriteFileBytes(Dir / "other.img", other);
    const std::string err = Dir / "stderr";
    // Polls the redirected stderr for the prompt, up to 400 × 0.05 s = 20 s. It then replaces
    // f.img with a 2 MiB image through mv, giving a new file of another size, and only then
    // answers y.
    const std::string swapThenYes = "for i in $(seq 400); do grep -q 'y/N' " + ShellQuote(err) +
                                    " 2>/dev/null && break; sleep 0.05; done; mv " + ShellQuote(Dir / "other.img") +
                                    " " + ShellQuote(Dir / "f.img") + "; echo y";
    std::string out;
    const int status = RunCommand("( " + swapThenYes + " ) | " + Env() + " " + ShellQuote(CliPath()) + " restore " +
                                      ShellQuote(Dir / "card.img") + " F 2>" + ShellQuote(err),
                                  &out);
    const auto errBytes = ReadFileBytes(err);
    const std::string stderrText(errBytes.begin(), errBytes.end());
    EXPECT_EQ(status, 1) << stderrText;
    EXPECT_NE(stderrText.find("The selected drive F: is no longer there: it was removed or replaced after it was "
                              "chosen.\n\nNothing has been written."),
              std::string::npos)
        << stderrText;
    EXPECT_EQ(out, "");
    // f.img must still hold the swapped-in bytes: the refusal came before any write.
    EXPECT_EQ(ReadFileBytes(Dir / "f.img"), other);
}

// Holds an exclusive lock on a volume file, as another program writing to the drive would.
class TVolumeLock {
public:
    // Opens read-only, because flock needs only a descriptor. LOCK_NB makes the test fail at once
    // instead of hanging if the lock cannot be taken.
    explicit TVolumeLock(const std::string& path) : FFd(::open(path.c_str(), O_RDONLY))
    {
        EXPECT_EQ(::flock(FFd, LOCK_EX | LOCK_NB), 0);
    }
    // Closing the descriptor drops the flock, so each case's lock ends with its loop iteration.
    ~TVolumeLock() { ::close(FFd); }

private:
    int FFd;
};

TEST_F(CliBackupRestore, EngineErrorsEndWithTheirMessageAndStatus1)
{
    // 5000 bytes more than the card holds, so restoring it onto E runs out of room after
    // kCardBytes.
    const TBytes bigger = PatternBytes(kCardBytes + 5000, 5);
    WriteFileBytes(Dir / "bigger.img", bigger);
    ASSERT_EQ(RunCommand("gzip -c " + ShellQuote(Dir / "bigger.img") + " > " + ShellQuote(Dir / "bigger.img.gz")), 0);
    // Bytes stored under a ".gz" name that are not a valid gzip stream, which leads to "Data
    // error".
    WriteFileBytes(Dir / "bad.gz", PatternBytes(3000, 6));
    const std::string image = ShellQuote(Dir / "out.img");
    const struct {
        std::string Arguments, Message;
        bool DriveLocked;
    } cases[] = {
        {"restore " + ShellQuote(Dir / "missing.img") + " E", "Can't open source", false},
        {"backup E " + ShellQuote(Dir / "no/folder/out.img"), "Can't open destination", false},
        {"backup E " + image, "Can't open source", true},
        {"backup E " + image + " --level Fastest", "Can't open source", true},
        {"restore " + ShellQuote(Dir / "bigger.img") + " E", "Can't open destination", true},
        {"backup E /dev/full", "Unable to write data to output", false},
        {"backup E /dev/full --level Fastest", "Unable to write data to output", false}, // already the gzip header
        {"restore " + ShellQuote(Dir / "bad.gz") + " E", "Data error", false},
        {"restore " + ShellQuote(Dir / "bigger.img.gz") + " E", "Unable to write data to output", false},
        {"restore " + ShellQuote(Dir / "bigger.img") + " E", "Unable to write data to output", false},
    };
    for (const auto& c : cases) {
        std::optional<TVolumeLock> lock;
        // The lock is taken before the run and released when lock goes out of scope at the end of
        // the iteration.
        if (c.DriveLocked)
            lock.emplace(Dir / "e.img");
        const auto run = RunCliSplit(c.Arguments + " --yes", "", Env());
        EXPECT_EQ(run.Status, 1) << c.Arguments << "\n" << run.Stderr;
        const std::string ending = "\n" + c.Message + "\n";
        // Only the last line is checked, and it must be the engine's message preceded by a line
        // break. Earlier text is free.
        EXPECT_TRUE(run.Stderr.size() >= ending.size() &&
                    run.Stderr.compare(run.Stderr.size() - ending.size(), ending.size(), ending) == 0)
            << c.Arguments << "\n" << run.Stderr;
        EXPECT_EQ(run.Stdout, "") << c.Arguments;
    }
    // The locked backups checked the source before creating the destination file.
    EXPECT_FALSE(FileExists(Dir / "out.img")) << "a backup from a busy drive creates no image";
    // The final restores of bigger stop at the card's end, so e.img holds exactly bigger's first
    // kCardBytes.
    EXPECT_EQ(ReadFileBytes(Dir / "e.img"), Prefix(bigger, kCardBytes)) << "what fits is written before the error";
}

// Waits until fd has at least `bytes` unread bytes; false after 20 seconds.
bool WaitForUnread(int fd, int bytes)
{
    // 2000 polls × 10 ms gives 20 seconds. FIONREAD reports how many bytes are waiting in the
    // pipe.
    for (int i = 0; i < 2000; ++i) {
        int unread = 0;
        if (::ioctl(fd, FIONREAD, &unread) == 0 && unread >= bytes)
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

// Waits until the process has taken the signals sent to it; false after 20 seconds.
bool WaitUntilNoSignalPending(pid_t pid)
{
    // Same 20-second bound. If the status file can't be read, for example after the process has
    // exited, no line is seen and the wait reports true.
    for (int i = 0; i < 2000; ++i) {
        std::ifstream status("/proc/" + std::to_string(pid) + "/status");
        bool pending = false;
        for (std::string line; std::getline(status, line);)
            if (line.rfind("SigPnd:", 0) == 0 || line.rfind("ShdPnd:", 0) == 0)
                pending = pending || line.find_first_not_of("0", line.find_first_not_of(" \t", 7)) != std::string::npos;
        if (!pending)
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

// The image is a pipe the test reads, so the run is at a known point when the
// signal comes: the handler is in place once the gzip header has arrived.
class CliBackupInterrupt : public CliBackupRestore {
protected:
    void StartBackup()
    {
        // The drive list is set around the start of the child process only, since the child gets
        // it when it is launched inside this scope.
        TScopedEnv drives("DRIVEWRIGHT_DRIVES", Drives());
        // A FIFO instead of a file: the CLI's writes block until the test reads, so the test
        // controls how far the backup gets.
        ASSERT_EQ(::mkfifo((Dir / "card.img.gz").c_str(), 0600), 0);
        Cli.emplace(std::vector<std::string>{"backup", "E", Dir / "card.img.gz", "--yes"}, Dir / "out.txt");
        // O_NONBLOCK lets this open return at once, without waiting for a writer. Opening after
        // the launch gives the CLI's open of the write end a reader to meet.
        Reader = ::open((Dir / "card.img.gz").c_str(), O_RDONLY | O_NONBLOCK);
        ASSERT_GE(Reader, 0);
        // Ten bytes is the fixed gzip header, the point at which, per the class comment, the
        // signal handler is in place.
        ASSERT_TRUE(WaitForUnread(Reader, 10)) << "no gzip header arrived";
    }
    void TearDown() override
    {
        if (Reader >= 0)
            ::close(Reader);
    }

    std::optional<TCliProcess> Cli;
    int Reader = -1;
};

// A cancelled backup must not look like a complete image: the member gets
// no trailer, so gzip -t and a restore call it cut.
TEST_F(CliBackupInterrupt, CtrlCEndsACompressedBackupWithACutMember)
{
    StartBackup();
    Cli->Signal(SIGINT);
    ::fcntl(Reader, F_SETFL, 0);
    TBytes gz;
    char buffer[65536];
    for (ssize_t n; (n = ::read(Reader, buffer, sizeof buffer)) > 0;)
        gz.insert(gz.end(), buffer, buffer + n);
    EXPECT_EQ(Cli->Wait(), 1) << Cli->Output();
    EXPECT_NE(Cli->Output().find("\nUser cancelled operation.\n"), std::string::npos) << Cli->Output();
    EXPECT_EQ(Cli->Output().find("completed successfully"), std::string::npos) << Cli->Output();

    WriteFileBytes(Dir / "cut.gz", gz);
    EXPECT_NE(RunCommand("gzip -t " + ShellQuote(Dir / "cut.gz") + " 2>/dev/null"), 0) << "no trailer on cancel";
    const TBytes partial = Gunzip(Dir / "cut.gz");
    // The partial data never exceeds one 1 MiB block, so the run stopped at the block it was on.
    EXPECT_LE(partial.size(), size_t(1) << 20) << "the backup stops after the block in hand";
    EXPECT_EQ(partial, Prefix(Card, partial.size())) << "what is there is the card's start";
}

TEST_F(CliBackupInterrupt, SecondCtrlCEndsTheProgramAtOnce)
{
    StartBackup();
    // Nobody reads the pipe, which holds far less than a block: the backup
    // gets stuck writing and never reaches a checkpoint.
    Cli->Signal(SIGINT);
    // Standard signals don't queue, so a second SIGINT sent while the first is pending would merge
    // with it. Waiting makes the CLI see two separate interrupts.
    ASSERT_TRUE(WaitUntilNoSignalPending(Cli->Pid()));
    Cli->Signal(SIGINT);
    // Waits up to 20 seconds, and the process must end with status 128 + SIGINT.
    EXPECT_EQ(Cli->WaitFor(20), 128 + SIGINT) << "still running, or: " << Cli->Output();
}

TEST_F(CliBackupRestore, ProgressLineOnlyOnATerminal)
{
    // RunCliOnTerminal takes the environment as a list of strings, so the drive list is given here
    // unquoted.
    const std::vector<std::string> env{"DRIVEWRIGHT_DRIVES=" + Drives()};
    const auto shown = RunCliOnTerminal({"backup", "E", Dir / "card.img", "--yes"}, env);
    EXPECT_EQ(shown.Status, 0) << shown.Output;
    // The card is 3149824 bytes, about 3.004 MiB, shown as 3.0. At 0% no rate is known yet, hence
    // "<unknown> left".
    EXPECT_NE(shown.Output.find("\r0%  0.0 MiB of 3.0 MiB"), std::string::npos) << shown.Output;
    EXPECT_NE(shown.Output.find("<unknown> left"), std::string::npos) << shown.Output;
    EXPECT_NE(shown.Output.find("\r100%  3.0 MiB of 3.0 MiB  "), std::string::npos) << shown.Output;
    EXPECT_NE(shown.Output.find("MiB/s  0 seconds left"), std::string::npos) << shown.Output;
    // On a terminal each "\n" comes out as "\r\n". "\r\n" right before the result means the
    // progress line was ended with its own line break.
    EXPECT_NE(shown.Output.find("\r\nBackup completed successfully.\r\n"), std::string::npos)
        << "the line is ended before the result: " << shown.Output;

    // A decompressed size is unknown until the end: the line counts the
    // image bytes read, so it reaches 100% with the image.
    ASSERT_EQ(RunCommand("gzip -c " + ShellQuote(Dir / "card.img") + " > " + ShellQuote(Dir / "card.img.gz")), 0);
    const auto decompressing = RunCliOnTerminal({"restore", Dir / "card.img.gz", "F", "--yes"}, env);
    EXPECT_EQ(decompressing.Status, 0) << decompressing.Output;
    // The total after "of" is the compressed file's size, since progress counts image bytes read
    // rather than bytes written.
    EXPECT_NE(decompressing.Output.find("\r0%  0.0 MiB of "), std::string::npos) << decompressing.Output;
    EXPECT_NE(decompressing.Output.find("\r100%  "), std::string::npos) << "the last count is drawn: " << decompressing.Output;

    const auto quiet = RunCliOnTerminal({"backup", "E", Dir / "card.img", "--yes", "--quiet"}, env);
    EXPECT_EQ(quiet.Status, 0) << quiet.Output;
    // --quiet hides the progress line even on a terminal.
    EXPECT_EQ(quiet.Output.find("MiB"), std::string::npos) << quiet.Output;

    const auto piped = RunCliSplit("backup E " + ShellQuote(Dir / "card.img") + " --yes", "", Env());
    EXPECT_EQ(piped.Status, 0) << piped.Stderr;
    // Without a terminal, stderr holds only the question and the echoed answer, with no progress.
    EXPECT_EQ(piped.Stderr, BackupQuestion(Dir / "card.img") + "y\n");
}

// A real card: an ext4 volume on a loop device, backed up while mounted and
// restored onto another whose file system is mounted too.
TEST(CliBackupRestoreLoop, MountedExt4CardRoundTripsThroughLoopDevices)
{
    // Loop devices and mounting need root.
    DW_REQUIRE_ROOT();
    TTempDir dir;
    for (const std::string name : {"card", "target"}) {
        WriteFileBytes(dir / (name + ".img"), TBytes(32 << 20, 0));
        // Lazy init off writes all ext4 metadata at mkfs time, so no background initialization
        // changes the devices after mounting and spoils the byte comparisons.
        ASSERT_EQ(RunCommand("mkfs.ext4 -q -F -E lazy_itable_init=0,lazy_journal_init=0 -L " +
                             std::string(name == "card" ? "PHOTOS" : "OLD") + " " + ShellQuote(dir / (name + ".img")) +
                             " >/dev/null 2>&1"),
                  0);
    }
    TLoopDevice card(dir / "card.img"), target(dir / "target.img");
    const TBytes photo = PatternBytes(300000, 11);
    const std::string env =
        "DRIVEWRIGHT_DRIVES=" + ShellQuote("E=" + card.Device() + ";F=" + target.Device());
    {
        TMount cardMount(card.Device(), dir / "card");
        TMount targetMount(target.Device(), dir / "target");
        WriteFileBytes(dir / "card/photo.jpg", photo);
        // Flushes the photo to the loop device so the raw device read by the backup contains it.
        RunCommand("sync");

        const auto drives = RunCli("drives", "", env);
        EXPECT_EQ(drives.Status, 0) << drives.Output;
        // Each line gives the letter, the size in MB, the label, then the device and its mount
        // point separated by tabs.
        EXPECT_EQ(drives.Output, "E: [32 MB] PHOTOS\t" + card.Device() + "\t" + (dir / "card") + "\n" +
                                     "F: [32 MB] OLD\t" + target.Device() + "\t" + (dir / "target") + "\n");

        const auto backup = RunCli("backup E " + ShellQuote(dir / "card.img.gz") + " --yes", "", env);
        ASSERT_EQ(backup.Status, 0) << backup.Output;
        EXPECT_TRUE(cardMount.StillMounted()) << "a backup only reads";
        const auto restore = RunCli("restore " + ShellQuote(dir / "card.img.gz") + " F --yes", "", env);
        ASSERT_EQ(restore.Status, 0) << restore.Output;
        // A restore unmounts the target's file system before writing, while a backup leaves the
        // card mounted.
        EXPECT_FALSE(targetMount.StillMounted()) << "the target's file system is unmounted before writing";
    }
    const TBytes image = Gunzip(dir / "card.img.gz");
    // The decompressed image is exactly 32 MiB, the whole device, not just the used part of the
    // file system.
    EXPECT_EQ(image.size(), 32u << 20);
    EXPECT_EQ(ReadFileBytes(target.Device()), image);
    {
        // Mounting the restored device and reading the photo checks that the file system itself
        // survived, not just the bytes.
        TMount restored(target.Device(), dir / "restored");
        EXPECT_EQ(ReadFileBytes(dir / "restored/photo.jpg"), photo);
    }

    // Raw, onto the now unmounted target.
    const auto backup = RunCli("backup E " + ShellQuote(dir / "card.raw") + " --yes", "", env);
    ASSERT_EQ(backup.Status, 0) << backup.Output;
    // Zeroes the target so the raw restore can't pass on bytes left from the earlier compressed
    // restore.
    ASSERT_EQ(RunCommand("dd if=/dev/zero of=" + ShellQuote(target.Device()) + " bs=1M count=32 status=none"), 0);
    const auto restore = RunCli("restore " + ShellQuote(dir / "card.raw") + " F --yes", "", env);
    ASSERT_EQ(restore.Status, 0) << restore.Output;
    EXPECT_EQ(ReadFileBytes(target.Device()), ReadFileBytes(dir / "card.raw"));
    // A raw backup of the 32 MiB device is exactly 33554432 bytes.
    EXPECT_EQ(ReadFileBytes(dir / "card.raw").size(), 32u << 20);
}

} // namespace
