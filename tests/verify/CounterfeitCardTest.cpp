// Counterfeit cards as real block devices: a FUSE file that claims more than
// it stores (faultfs) under a loop device. The fault guarded against is the
// one that matters most on Linux: a read-back served from the page cache
// returns what was written, so a fake would pass. Desktop services often keep
// a card open, and the block device's cache then outlives the program's own
// close, so each case holds the device open from a second, read-only
// descriptor for the whole run. Also: reads and writes that fail in the
// middle give the exact count 512-byte transfers give and are named in the
// report, a pulled card is a failure and not a verdict while a failing card
// (its FUSE daemon dead) keeps its verdict, a report is never written over a
// device or onto the card, a card held by another program is left alone, and
// a drive on a file system without direct I/O still reads the medium.
#include "VerifyFixtures.h"

#include "cli/CliSupport.h"
#include "platform/AlignedBuffer.h"
#include "platform/File.h"
#include "platform/OSError.h"
#include "support/FaultFs.h"
#include "support/ScriptedHost.h"
#include "support/TestSupport.h"
#include "verify/CapacityReport.h"
#include "verify/VerifyJob.h"

#include <gtest/gtest.h>

#include <cstring>
#include <csignal>
#include <fcntl.h>
#include <functional>
#include <poll.h>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

using namespace testsupport;
using namespace verifytest;
using platform::TAccess;
using platform::TDisposition;
using platform::TFakeMode;
using platform::TFile;

namespace {

constexpr int64_t kClaimedBytes = 8 * kMiB;

// A faulty card as drive E:, a block device. Members go in reverse: the
// holder, the loop device, then the file system.
struct TCardDevice {
    TCardDevice(const TFaultFsOptions& options, bool hold) : Fs(options), Loop(Fs.FilePath())
    {
        Drives.emplace(platform::kDrivesVariable, "E=" + Loop.Device());
        if (hold)
            Holder = ::open(Loop.Device().c_str(), O_RDONLY | O_CLOEXEC);
    }
    ~TCardDevice()
    {
        if (Holder >= 0)
            ::close(Holder);
    }
    // The same drive table for a drivewright-cli run.
    std::string Env() const { return "LC_ALL=C DRIVEWRIGHT_DRIVES=" + ShellQuote("E=" + Loop.Device()); }

    TFaultFs Fs;
    TLoopDevice Loop;
    std::optional<TScopedEnv> Drives;
    int Holder = -1;
};

class CounterfeitCardTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        DW_REQUIRE_ROOT();
        DW_REQUIRE_FAULTFS();
    }
};

bool HasLine(const std::string& output, const std::string& line)
{
    return ("\n" + output).find("\n" + line + "\n") != std::string::npos;
}

std::string CountLine(const char* name, int64_t bytes)
{
    return std::string(name) + std::to_string(bytes) + " (" + SizeText(bytes) + ")";
}

// Reads the whole device through a handle of its own.
std::vector<uint8_t> ReadDevice(const std::string& device, unsigned flags)
{
    auto file = TFile::Open(device, TAccess::acRead, platform::shRead | platform::shWrite,
                            TDisposition::dpOpenExisting, flags);
    platform::TAlignedBuffer buffer(static_cast<size_t>(kClaimedBytes));
    const auto result = file.ReadAt(buffer.Data(), buffer.Size(), 0);
    EXPECT_TRUE(result.Ok());
    return std::vector<uint8_t>(buffer.Data(), buffer.Data() + result.Bytes);
}

// --- drivewright-cli verify on the card ---

struct TCardCase {
    const char* Name;
    TFaultFsOptions Card;
    bool Thorough;
    bool Hold;
    int64_t Written, Verified;
    int ExitStatus;
    std::string ErrorLine = {}; // right after the count line of the stage that met it
};

void PrintTo(const TCardCase& c, std::ostream* out)
{
    *out << c.Name;
}

class CardVerification : public CounterfeitCardTest, public ::testing::WithParamInterface<TCardCase> {};

TEST_P(CardVerification, ReportsWhatTheMediumReallyHolds)
{
    const auto& c = GetParam();
    TCardDevice card(c.Card, c.Hold);
    ASSERT_TRUE(!c.Hold || card.Holder >= 0);
    const auto run =
        RunCliSplit(std::string("verify E --yes --quiet") + (c.Thorough ? " --thorough" : ""), "", card.Env());
    EXPECT_EQ(run.Status, c.ExitStatus) << run.Stdout << run.Stderr;
    EXPECT_TRUE(HasLine(run.Stdout, CountLine("Max bytes writable: ", c.Written))) << run.Stdout;
    EXPECT_TRUE(HasLine(run.Stdout, CountLine("Verified max bytes writable: ", c.Verified))) << run.Stdout;
    EXPECT_EQ(HasLine(run.Stdout, "THIS DRIVE IS MISREPORTING IT'S CAPACITY AND IS PROBABLY A FAKE CARD/USB DRIVE"),
              c.ExitStatus == 3)
        << run.Stdout;
    EXPECT_TRUE(HasLine(run.Stdout, "Operation complete. ")) << run.Stdout;
    // A card that fails says so, so it reads apart from a fake; the cause
    // goes to stderr as every command prints it.
    const bool writeError = c.ErrorLine.rfind("+++ Write", 0) == 0;
    const std::string countLine = writeError ? CountLine("Max bytes writable: ", c.Written)
                                             : CountLine("Verified max bytes writable: ", c.Verified);
    EXPECT_EQ(run.Stdout.find("+++ Write error") != std::string::npos ||
                  run.Stdout.find("+++ Read error") != std::string::npos,
              !c.ErrorLine.empty())
        << run.Stdout;
    EXPECT_EQ(run.Stderr.find("drivewright-cli: " + card.Loop.Device() + ": ") != std::string::npos,
              !c.ErrorLine.empty())
        << run.Stderr;
    if (!c.ErrorLine.empty())
        EXPECT_TRUE(HasLine(run.Stdout, countLine + "\n" + c.ErrorLine)) << run.Stdout;
}

constexpr TFaultFsOptions Fake(TFakeMode mode)
{
    return {.SizeBytes = kClaimedBytes, .RealBytes = 3 * kMiB, .Fake = mode};
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CardVerification,
    ::testing::Values(
        // Beyond 3 MiB the card reads zeros: caught exactly where it stops storing.
        TCardCase{"ZerosQuick", Fake(TFakeMode::fmZeros), false, true, kClaimedBytes, 3 * kMiB, 3},
        TCardCase{"ZerosThorough", Fake(TFakeMode::fmZeros), true, true, kClaimedBytes, 3 * kMiB, 3},
        TCardCase{"ZerosQuickNotHeld", Fake(TFakeMode::fmZeros), false, false, kClaimedBytes, 3 * kMiB, 3},
        // Writes beyond 3 MiB wrap onto the start: the first block already comes back wrong.
        TCardCase{"WrapQuick", Fake(TFakeMode::fmWrap), false, true, kClaimedBytes, 0, 3},
        TCardCase{"WrapThorough", Fake(TFakeMode::fmWrap), true, true, kClaimedBytes, 0, 3},
        TCardCase{"Genuine", {.SizeBytes = kClaimedBytes}, true, true, kClaimedBytes, kClaimedBytes, 0},
        // Writes fail after 2 MiB: both counts end there, far below the partition.
        TCardCase{"WritesFailAfter2MiB",
                  {.SizeBytes = kClaimedBytes, .FailWriteAfterBytes = 2 * kMiB, .WriteErrno = ENOSPC},
                  true, true, 2 * kMiB, 2 * kMiB, 3, "+++ Write error at byte 2097152: No space left on device"},
        // Reads fail from inside the 2051st sector: the count ends at the
        // sector (thorough) or the MiB (quick) before it.
        TCardCase{"ReadsFailInsideThorough", {.SizeBytes = kClaimedBytes, .FailReadAtBytes = kMiB + 700}, true, true,
                  kClaimedBytes, kMiB + 512, 3, "+++ Read error at byte 1049088: Input/output error"},
        TCardCase{"ReadsFailInsideQuick", {.SizeBytes = kClaimedBytes, .FailReadAtBytes = kMiB + 700}, false, true,
                  kClaimedBytes, kMiB, 3, "+++ Read error at byte 1048576: Input/output error"}),
    [](const auto& info) { return info.param.Name; });

// The reason the stages read around the page cache: with the card held open,
// a buffered read-back returns the written pattern although the card lost
// most of it. Stage 2 still reads what the medium holds.
TEST_F(CounterfeitCardTest, BufferedReadBackWouldHideTheFake)
{
    TCardDevice card(Fake(TFakeMode::fmZeros), true);
    ASSERT_GE(card.Holder, 0);
    TScriptedHost host;
    for (const bool quick : {true, false}) {
        SCOPED_TRACE(quick);
        const auto pattern = PatternOnMedium(static_cast<size_t>(kClaimedBytes), VerifyBlockBytes(quick));
        {
            auto device = TFile::Open(card.Loop.Device(), TAccess::acReadWrite, platform::shRead | platform::shWrite,
                                      TDisposition::dpOpenExisting);
            ASSERT_EQ(device.WriteAt(pattern.data(), pattern.size(), 0).Bytes, pattern.size());
            ASSERT_TRUE(device.Flush());
        }
        EXPECT_EQ(ReadDevice(card.Loop.Device(), platform::ffNone), pattern) << "the cache answers for the card";
        const auto medium = ReadDevice(card.Loop.Device(), platform::ffNoBuffering);
        ASSERT_EQ(medium.size(), pattern.size());
        EXPECT_EQ(std::mismatch(medium.begin(), medium.end(), pattern.begin()).first - medium.begin(), 3 * kMiB);
        EXPECT_EQ(RunCapacityStage("\\\\.\\E:", false, kClaimedBytes, VerifyBlockBytes(quick)), 3 * kMiB);
    }
}

// A card with 4 KiB sectors takes no 512-byte direct transfers: the thorough
// test writes through the cache and drops it before reading back, and still
// sees what the medium holds while the card is held open.
TEST_F(CounterfeitCardTest, FourKiBSectorCardWithoutDirectTransfers)
{
    TFaultFs fs(Fake(TFakeMode::fmZeros));
    std::string device;
    ASSERT_EQ(RunCommand("losetup -f --show --sector-size 4096 " + ShellQuote(fs.FilePath()), &device), 0);
    device.erase(device.find_last_not_of('\n') + 1);
    struct TDetach {
        std::string Device;
        int Holder;
        ~TDetach()
        {
            ::close(Holder);
            RunCommand("losetup -d " + ShellQuote(Device));
        }
    } detach{device, ::open(device.c_str(), O_RDONLY | O_CLOEXEC)};
    ASSERT_GE(detach.Holder, 0);
    const auto run = RunCliSplit("verify E --yes --quiet --thorough", "",
                                 "LC_ALL=C DRIVEWRIGHT_DRIVES=" + ShellQuote("E=" + device));
    EXPECT_EQ(run.Status, 3) << run.Stdout << run.Stderr;
    EXPECT_TRUE(HasLine(run.Stdout, CountLine("Max bytes writable: ", kClaimedBytes))) << run.Stdout;
    EXPECT_TRUE(HasLine(run.Stdout, CountLine("Verified max bytes writable: ", 3 * kMiB))) << run.Stdout;
}

// A scripted host that does something to the card at the given checkpoint
// (one per transfer) of stage 1 or 2: the next transfer meets it.
class TFaultAtHost : public TScriptedHost {
public:
    TFaultAtHost(size_t stage, int checkpoint, std::function<void()> fault)
        : FStage(stage), FCheckpoint(checkpoint), FFault(std::move(fault))
    {
        Answer({mrOk});
    }
    void ProcessEvents() override
    {
        TScriptedHost::ProcessEvents();
        if (Progress().size() == FStage && ++FCalls == FCheckpoint)
            FFault();
    }

private:
    size_t FStage;
    int FCheckpoint;
    int FCalls = 0;
    std::function<void()> FFault;
};

std::vector<std::string> VerifyWithFault(size_t stage, int checkpoint, const std::function<void()>& fault,
                                         TVerifyResult& result)
{
    TFaultAtHost host(stage, checkpoint, fault);
    std::vector<std::string> lines;
    result = RunVerification('E', true, [&](const std::string& line) { lines.push_back(line); });
    return lines;
}

bool Has(const std::vector<std::string>& lines, const std::string& line)
{
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

// The line after the first one that begins with start; empty when none.
std::string LineAfter(const std::vector<std::string>& lines, const std::string& start)
{
    for (size_t i = 0; i + 1 < lines.size(); ++i)
        if (lines[i].rfind(start, 0) == 0)
            return lines[i + 1];
    return {};
}

// A card pulled in either stage is no capacity and gets no verdict: the
// stage fails, says the drive went away, and the run fails. Pulled as a
// reader without its card looks (a loop device whose file was emptied and
// its size read again: 0 bytes), or as a virtual drive whose file vanishes
// (ENODEV). Before, stage 1 counted what it wrote before the pull and the
// run ended with a verdict of fake.
TEST_F(CounterfeitCardTest, PulledCardIsNeverJudged)
{
    for (const size_t stage : {1u, 2u}) {
        for (const bool loopDevice : {true, false}) {
            SCOPED_TRACE(std::to_string(stage) + (loopDevice ? " loop device" : " virtual drive"));
            TTempDir dir;
            std::optional<TFaultFs> fs;
            std::optional<TLoopDevice> loop;
            std::function<void()> pull;
            if (loopDevice) {
                WriteFileBytes(dir / "card.img", {});
                ASSERT_EQ(::truncate((dir / "card.img").c_str(), kClaimedBytes), 0);
                loop.emplace(dir / "card.img");
                pull = [&] {
                    ASSERT_EQ(::truncate((dir / "card.img").c_str(), 0), 0);
                    ASSERT_EQ(RunCommand("losetup -c " + loop->Device()), 0);
                };
            } else {
                fs.emplace(TFaultFsOptions{.SizeBytes = kClaimedBytes, .VanishErrno = ENODEV});
                pull = [&] { fs->Vanish(); };
            }
            TScopedEnv drives(platform::kDrivesVariable,
                              "E=" + (loopDevice ? loop->Device() : fs->FilePath() + ",size=8M"));
            TVerifyResult result;
            const auto lines = VerifyWithFault(stage, 3, pull, result);
            EXPECT_EQ(result.Outcome, voFailed);
            EXPECT_TRUE(result.DriveRemoved);
            const std::string failed = stage == 1 ? "+++ Unable to write data" : "+++ Unable to read data";
            EXPECT_EQ(LineAfter(lines, failed), "+++ The drive was removed before the operation finished.");
            const std::string time = "Time taken for stage " + std::to_string(stage);
            EXPECT_EQ(LineAfter(lines, "+++ The drive was removed").rfind(time, 0), 0u);
            EXPECT_FALSE(Has(lines, "Summary")) << "no verdict";
            EXPECT_EQ(lines.back(), "Operation failed to complete");
            ASSERT_EQ(result.Causes.size(), 1u);
            EXPECT_NE(result.Causes[0].find(": the drive was removed"), std::string::npos) << result.Causes[0];
        }
    }
}

// A failing card is no pulled card: a loop device whose FUSE daemon died is
// still there, so each stage counts up to the error, names it right after
// its count line, and the verdict stands as the counts give it.
TEST_F(CounterfeitCardTest, FailingCardNamesItsErrorAndKeepsTheVerdict)
{
    for (const size_t stage : {1u, 2u}) {
        SCOPED_TRACE(stage);
        TCardDevice card({.SizeBytes = kClaimedBytes}, true);
        TVerifyResult result;
        const auto lines = VerifyWithFault(stage, 5, [&] { card.Fs.Kill(); }, result);
        EXPECT_EQ(result.Outcome, voCompleted);
        EXPECT_FALSE(result.DriveRemoved);
        EXPECT_TRUE(result.Fake);
        // Four transfers of 1 MiB went through before the daemon died. (After
        // two, a stage 1 error would leave a difference of twice the block,
        // which the verdict lets slip.) Stage 2 reads one transfer ahead,
        // which may have gone through before the kill as well.
        const char* const countStart = stage == 1 ? "Max bytes writable: " : "Verified max bytes writable: ";
        int64_t reached = 4 * kMiB;
        if (stage == 2 && !Has(lines, CountLine(countStart, reached)))
            reached = 5 * kMiB;
        const std::string countLine = CountLine(countStart, reached);
        EXPECT_TRUE(Has(lines, countLine)) << testing::PrintToString(lines);
        const std::string errorLine = std::string(stage == 1 ? "+++ Write error at byte " : "+++ Read error at byte ") +
                                      std::to_string(reached) + ": Input/output error";
        EXPECT_EQ(LineAfter(lines, countLine), errorLine);
        EXPECT_TRUE(Has(lines, "THIS DRIVE IS MISREPORTING IT'S CAPACITY AND IS PROBABLY A FAKE CARD/USB DRIVE"));
        EXPECT_FALSE(Has(lines, "+++ The drive was removed before the operation finished."));
        // Stage 2 also fails at once after a stage 1 error: the cause is told once.
        EXPECT_EQ(result.Causes, std::vector<std::string>{card.Loop.Device() + ": Input/output error"});
    }
}

// drivewright-cli verify in the background, its output read through a FIFO
// as it comes. At a chosen report line the command is stopped (SIGSTOP), so
// a fault done to the card then lands in the stage that line begins,
// whatever the machine's speed.
class TStoppableVerify {
public:
    TStoppableVerify(const std::string& fifo, const std::string& drives)
        : FDrives(platform::kDrivesVariable, drives), FLocale("LC_ALL", "C")
    {
        ::mkfifo(fifo.c_str(), 0600);
        // Open before the command opens it for writing, which would wait for a reader.
        FRead = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        FCli.emplace(std::vector<std::string>{"verify", "E", "--yes", "--quiet"}, fifo);
        ::fcntl(FRead, F_SETFL, 0);
    }
    ~TStoppableVerify()
    {
        FCli.reset();
        ::close(FRead);
    }

    // Reads until the line has come, then stops the command.
    bool StopAt(const std::string& line)
    {
        while (!HasLine(FOutput, line))
            if (!ReadSome())
                return false;
        FCli->Signal(SIGSTOP);
        return true;
    }
    // Lets it go on to its end; its exit status, and all it printed in output.
    int Finish(std::string& output)
    {
        FCli->Signal(SIGCONT);
        while (ReadSome()) {
        }
        output = FOutput;
        return FCli->WaitFor(60);
    }

private:
    bool ReadSome()
    {
        pollfd ready{FRead, POLLIN, 0};
        if (::poll(&ready, 1, 60000) <= 0)
            return false;
        char buffer[4096];
        const ssize_t got = ::read(FRead, buffer, sizeof buffer);
        if (got <= 0)
            return false;
        FOutput.append(buffer, static_cast<size_t>(got));
        return true;
    }

    TScopedEnv FDrives;
    TScopedEnv FLocale;
    int FRead = -1;
    std::optional<TCliProcess> FCli;
    std::string FOutput;
};

// The same from the command line: a card pulled in stage 2 fails the run
// with status 1 and the removal on stderr; a card whose FUSE daemon dies in
// stage 2 still gets its verdict (status 3), its read error named.
TEST_F(CounterfeitCardTest, CommandLineTellsAPulledCardFromAFailingOne)
{
    constexpr int64_t kCardBytes = 64 * kMiB; // so stage 2 is still reading when stopped
    {
        TTempDir dir;
        WriteFileBytes(dir / "card.img", {});
        ASSERT_EQ(::truncate((dir / "card.img").c_str(), kCardBytes), 0);
        TLoopDevice loop(dir / "card.img");
        TStoppableVerify verify(dir / "out", "E=" + loop.Device());
        ASSERT_TRUE(verify.StopAt("Stage 2: Reading and verifying data..."));
        ASSERT_EQ(::truncate((dir / "card.img").c_str(), 0), 0);
        ASSERT_EQ(RunCommand("losetup -c " + loop.Device()), 0);
        std::string output;
        EXPECT_EQ(verify.Finish(output), 1) << output;
        EXPECT_TRUE(
            HasLine(output, "+++ Unable to read data\n+++ The drive was removed before the operation finished."))
            << output;
        // The system's error follows where the failed read gave one.
        const std::string removed = "\ndrivewright-cli: " + loop.Device() + ": the drive was removed";
        EXPECT_TRUE(("\n" + output).find(removed + "\n") != std::string::npos ||
                    ("\n" + output).find(removed + " (") != std::string::npos)
            << output;
        EXPECT_EQ(output.find("Summary"), std::string::npos) << output;
    }
    {
        TCardDevice card({.SizeBytes = kCardBytes}, true);
        TTempDir dir;
        TStoppableVerify verify(dir / "out", "E=" + card.Loop.Device());
        ASSERT_TRUE(verify.StopAt("Stage 2: Reading and verifying data..."));
        card.Fs.Kill();
        std::string output;
        EXPECT_EQ(verify.Finish(output), 3) << output;
        const std::string count = "\nVerified max bytes writable: ";
        const auto at = output.find(count);
        ASSERT_NE(at, std::string::npos) << output;
        const size_t from = at + count.size();
        const std::string verified = output.substr(from, output.find(' ', from) - from);
        EXPECT_LT(std::stoll(verified), kCardBytes);
        EXPECT_TRUE(HasLine(output, CountLine("Verified max bytes writable: ", std::stoll(verified)) +
                                        "\n+++ Read error at byte " + verified + ": Input/output error"))
            << output;
        EXPECT_TRUE(HasLine(output, "drivewright-cli: " + card.Loop.Device() + ": Input/output error")) << output;
        EXPECT_TRUE(HasLine(output, "THIS DRIVE IS MISREPORTING IT'S CAPACITY AND IS PROBABLY A FAKE CARD/USB DRIVE"));
    }
}

// --report never writes over a device (the report once landed on the
// superblock of a mounted ext4), through a link to one, or onto the card
// being verified, which would first be unmounted under it: refused with
// status 2 before anything is touched.
TEST_F(CounterfeitCardTest, ReportNeverGoesOverADeviceOrOntoTheCard)
{
    TTempDir dir;
    const auto fileSystem = [&](const std::string& name) {
        WriteFileBytes(dir / name, std::vector<uint8_t>(16 * kMiB, 0));
        EXPECT_EQ(RunCommand("mkfs.ext4 -q -F " + ShellQuote(dir / name) + " >/dev/null 2>&1"), 0);
    };
    fileSystem("card.img");
    fileSystem("other.img");
    TLoopDevice card(dir / "card.img");
    TLoopDevice other(dir / "other.img");
    TMount cardMount(card.Device(), dir / "card");
    TMount otherMount(other.Device(), dir / "other");
    std::filesystem::create_symlink(other.Device(), dir / "device-link");
    const auto firstBytes = [](const std::string& device) {
        auto file = TFile::Open(device, TAccess::acRead, platform::shRead | platform::shWrite,
                                TDisposition::dpOpenExisting);
        std::vector<uint8_t> bytes(64 * 1024);
        EXPECT_EQ(file.ReadAt(bytes.data(), bytes.size(), 0).Bytes, bytes.size());
        return bytes;
    };
    const auto otherBefore = firstBytes(other.Device());
    const auto cardBefore = firstBytes(card.Device());

    struct TCase {
        std::string Report;
        std::string Reason;
    } cases[] = {
        {other.Device(), "it is a block device"},
        {dir / "device-link", "it is a symbolic link"},
        {dir / "card/report.txt", "it lies on drive E:, which is being verified"},
        {dir / "card", "it is a folder"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Report);
        const auto run = RunCliSplit("verify E --yes --report " + ShellQuote(c.Report), "",
                                     "LC_ALL=C DRIVEWRIGHT_DRIVES=" + ShellQuote("E=" + card.Device()));
        EXPECT_EQ(run.Status, 2) << run.Stdout << run.Stderr;
        EXPECT_EQ(run.Stderr, "Unable to save the report to " + c.Report + ": " + c.Reason + "\n");
        EXPECT_EQ(run.Stdout, "");
        EXPECT_TRUE(cardMount.StillMounted()) << "nothing is unmounted before the refusal";
    }
    EXPECT_TRUE(otherMount.StillMounted());
    EXPECT_EQ(firstBytes(other.Device()), otherBefore);
    EXPECT_EQ(firstBytes(card.Device()), cardBefore);
    EXPECT_FALSE(FileExists(dir / "card/report.txt"));
}

TEST_F(CounterfeitCardTest, CardHeldExclusivelyIsLeftAlone)
{
    TCardDevice card({.SizeBytes = kClaimedBytes}, false);
    const auto holder = TFile::Open(card.Loop.Device(), TAccess::acReadWrite, platform::shNone,
                                    TDisposition::dpOpenExisting);
    const auto run = RunCliSplit("verify E --yes --quiet", "", card.Env());
    EXPECT_EQ(run.Status, 1) << run.Stdout << run.Stderr;
    EXPECT_TRUE(HasLine(run.Stdout, "+++ Unable to write data")) << run.Stdout;
    EXPECT_TRUE(HasLine(run.Stdout, "Operation failed to complete")) << run.Stdout;
    struct stat st {};
    ASSERT_EQ(::stat(card.Fs.BackingPath().c_str(), &st), 0);
    EXPECT_EQ(st.st_blocks, 0) << "nothing was written to the card";
}

// ramfs refuses direct I/O: writes go through to the file and its cached
// pages are dropped before reading; the verdicts stay right.
TEST_F(CounterfeitCardTest, DriveWhereDirectIoIsRefused)
{
    TTempDir dir;
    const std::string mount = dir / "ramfs";
    std::filesystem::create_directories(mount);
    ASSERT_EQ(RunCommand("mount -t ramfs ramfs " + ShellQuote(mount)), 0);
    struct TUnmount {
        std::string Path;
        ~TUnmount() { RunCommand("umount " + ShellQuote(Path)); }
    } unmount{mount};
    WriteFileBytes(mount + "/card.img", PatternBytes(static_cast<size_t>(4 * kMiB), 3));
    // ramfs refuses direct I/O: the file opens through the page cache instead.
    EXPECT_FALSE(TFile::Open(mount + "/card.img", TAccess::acRead, platform::shRead, TDisposition::dpOpenExisting,
                             platform::ffNoBuffering)
                     .IsDirect());
    for (const auto& [options, status] : {std::pair{std::string(""), 0}, std::pair{std::string(",real=1M,fake=zeros"), 3}}) {
        const auto run = RunCliSplit("verify E --yes --quiet --thorough", "",
                                     "DRIVEWRIGHT_DRIVES=" + ShellQuote("E=" + mount + "/card.img,size=4M" + options));
        EXPECT_EQ(run.Status, status) << run.Stdout << run.Stderr;
        EXPECT_TRUE(HasLine(run.Stdout, CountLine("Verified max bytes writable: ", status == 0 ? 4 * kMiB : kMiB)))
            << run.Stdout;
    }
}

} // namespace
