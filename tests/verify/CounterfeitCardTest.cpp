// Counterfeit cards as real block devices: a FUSE file that claims more than
// it stores (faultfs) under a loop device. The fault guarded against is the
// one that matters most on Linux: a read-back served from the page cache
// returns what was written, so a fake would pass. Desktop services often keep
// a card open, and the block device's cache then outlives the program's own
// close, so each case holds the device open from a second, read-only
// descriptor for the whole run. Also: reads and writes that fail in the
// middle give the exact count 512-byte transfers give, a pulled card is a
// failure and not a verdict, a card held by another program is left alone,
// and a drive on a file system without direct I/O still reads the medium.
#include "VerifyFixtures.h"

#include "cli/CliSupport.h"
#include "platform/AlignedBuffer.h"
#include "platform/File.h"
#include "platform/OSError.h"
#include "support/FaultFs.h"
#include "support/ScriptedHost.h"
#include "support/TestSupport.h"
#include "verify/CapacityReport.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fcntl.h>
#include <filesystem>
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
                  true, true, 2 * kMiB, 2 * kMiB, 3},
        // Reads fail from inside the 2051st sector: the count ends at the
        // sector (thorough) or the MiB (quick) before it.
        TCardCase{"ReadsFailInsideThorough", {.SizeBytes = kClaimedBytes, .FailReadAtBytes = kMiB + 700}, true, true,
                  kClaimedBytes, kMiB + 512, 3},
        TCardCase{"ReadsFailInsideQuick", {.SizeBytes = kClaimedBytes, .FailReadAtBytes = kMiB + 700}, false, true,
                  kClaimedBytes, kMiB, 3}),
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

// A card pulled during a stage is no capacity: the run fails.
TEST_F(CounterfeitCardTest, PulledCardFailsTheRun)
{
    for (const size_t stage : {1u, 2u}) {
        SCOPED_TRACE(stage);
        TCardDevice card({.SizeBytes = kClaimedBytes, .VanishErrno = ENODEV}, true);
        struct TPullingHost : TScriptedHost {
            TCardDevice* Card;
            size_t Stage;
            std::unique_ptr<IProgressWindow> CreateProgress() override
            {
                if (Progress().size() + 1 == Stage)
                    Card->Fs.Vanish();
                return TScriptedHost::CreateProgress();
            }
        } host;
        host.Card = &card;
        host.Stage = stage;
        host.Answer({mrOk});
        std::vector<std::string> lines;
        const auto result = RunVerification('E', true, [&](const std::string& line) { lines.push_back(line); });
        EXPECT_EQ(result.Outcome, voFailed);
        const std::string refused = stage == 1 ? "+++ Unable to write data" : "+++ Unable to read data";
        EXPECT_NE(std::find(lines.begin(), lines.end(), refused), lines.end());
        EXPECT_EQ(lines.back(), "Operation failed to complete");
        EXPECT_EQ(host.Messages().back().Text.rfind("Operation failed to complete.", 0), 0u);
    }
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
    EXPECT_THROW(TFile::Open(mount + "/card.img", TAccess::acRead, platform::shRead, TDisposition::dpOpenExisting,
                             platform::ffNoBuffering),
                 platform::EOSError);
    for (const auto& [options, status] : {std::pair{std::string(""), 0}, std::pair{std::string(",real=1M,fake=zeros"), 3}}) {
        const auto run = RunCliSplit("verify E --yes --quiet --thorough", "",
                                     "DRIVEWRIGHT_DRIVES=" + ShellQuote("E=" + mount + "/card.img,size=4M" + options));
        EXPECT_EQ(run.Status, status) << run.Stdout << run.Stderr;
        EXPECT_TRUE(HasLine(run.Stdout, CountLine("Verified max bytes writable: ", status == 0 ? 4 * kMiB : kMiB)))
            << run.Stdout;
    }
}

} // namespace
