// Real faults under the imaging jobs: a card whose reads fail part-way, one
// pulled while it is read, an image that cannot be read to its end, and
// destinations that fill up or refuse writes. Each job must end with exit 1
// and the message of the fault, its cause on the line before, never with
// success; and a write that cannot have a device must leave every mount of
// it in place.
#include "cli/CliSupport.h"
#include "platform/File.h"
#include "support/FaultFs.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/mount.h>
#include <unistd.h>

using namespace testsupport;

namespace {

using TBytes = std::vector<uint8_t>;

constexpr int64_t kMiB = 1 << 20;

std::string LastLine(const std::string& text)
{
    const auto end = text.find_last_not_of('\n');
    if (end == std::string::npos)
        return {};
    const auto start = text.rfind('\n', end);
    const size_t from = start == std::string::npos ? 0 : start + 1;
    return text.substr(from, end - from + 1);
}

struct TReadFaultCase {
    const char* Name;
    bool CardFails;        // the card's reads fail; else the image's
    std::string Arguments; // with CARD, IMAGE and OUT standing for the paths
};

void PrintTo(const TReadFaultCase& c, std::ostream* os)
{
    *os << c.Name;
}

class ReadFaults : public ::testing::TestWithParam<TReadFaultCase> {};

std::string Replace(std::string text, const std::string& from, const std::string& to)
{
    for (size_t at = 0; (at = text.find(from, at)) != std::string::npos; at += to.size())
        text.replace(at, from.size(), to);
    return text;
}

TEST_P(ReadFaults, EndWithTheReadErrorAndNoSuccess)
{
    DW_REQUIRE_ROOT();
    DW_REQUIRE_FAULTFS();
    const auto& c = GetParam();
    TTempDir dir;
    // A card whose reads fail from 1 MiB on, or an image on one. It holds a
    // gzip image, so a decompression meets the read error, not a data error.
    WriteFileBytes(dir / "data.img", PatternBytes(4 * kMiB, 3));
    ASSERT_EQ(RunCommand("gzip -1 -c " + ShellQuote(dir / "data.img") + " > " + ShellQuote(dir / "data.gz")), 0);
    TFaultFs faulty({.SizeBytes = 6 * kMiB, .FailReadAtBytes = kMiB});
    {
        auto file = platform::TFile::Open(faulty.FilePath(), platform::TAccess::acWrite, platform::shRead,
                                          platform::TDisposition::dpOpenExisting);
        const TBytes bytes = ReadFileBytes(dir / "data.gz");
        ASSERT_TRUE(file.Write(bytes.data(), bytes.size()).Ok());
    }
    TLoopDevice loop(faulty.FilePath());
    WriteFileBytes(dir / "f.img", TBytes(8 * kMiB, 0));
    const std::string card = c.CardFails ? loop.Device() : dir / "e.img";
    if (!c.CardFails)
        WriteFileBytes(card, PatternBytes(4 * kMiB, 4));
    const std::string env =
        "DRIVEWRIGHT_DRIVES=" + ShellQuote("E=" + card + ";F=" + (dir / "f.img"));
    std::string arguments = Replace(c.Arguments, "IMAGE", ShellQuote(faulty.FilePath()));
    arguments = Replace(arguments, "OUT", ShellQuote(dir / "out"));
    arguments = Replace(arguments, "CARD", ShellQuote(loop.Device()));

    const auto run = RunCliSplit(arguments + " --yes", "", env);
    EXPECT_EQ(run.Status, 1) << run.Stderr;
    EXPECT_EQ(LastLine(run.Stderr), "Unable to read data from input") << run.Stderr;
    EXPECT_NE(run.Stderr.find("Input/output error\n"), std::string::npos) << "the cause: " << run.Stderr;
    EXPECT_EQ(run.Stdout.find("successfully"), std::string::npos) << run.Stdout;
}

INSTANTIATE_TEST_SUITE_P(
    Jobs, ReadFaults,
    ::testing::Values(TReadFaultCase{"RawBackup", true, "backup E OUT"},
                      TReadFaultCase{"GzipBackup", true, "backup E OUT --level Fastest"},
                      TReadFaultCase{"RawRestore", false, "restore IMAGE F"},
                      TReadFaultCase{"GzipRestore", false, "restore IMAGE F --decompress"},
                      TReadFaultCase{"RawCopyOfTheDevice", true, "copy CARD OUT"},
                      TReadFaultCase{"CompressingCopy", true, "copy CARD OUT --compress Fastest --buffer 4K"}),
    [](const auto& info) { return std::string(info.param.Name); });

TEST(CardPulled, ABackupOfAVanishedCardFails)
{
    DW_REQUIRE_ROOT();
    DW_REQUIRE_FAULTFS();
    TTempDir dir;
    TFaultFs faulty({.SizeBytes = 4 * kMiB});
    TLoopDevice loop(faulty.FilePath());
    faulty.Vanish();
    const auto run = RunCliSplit("backup E " + ShellQuote(dir / "out.img") + " --yes", "",
                                 "DRIVEWRIGHT_DRIVES=" + ShellQuote("E=" + loop.Device()));
    EXPECT_EQ(run.Status, 1) << run.Stderr;
    EXPECT_EQ(LastLine(run.Stderr), "Unable to read data from input");
}

// Every failed write surfaces, whatever the buffer size, including those
// inside deflate's flushes and the trailer; the image is never complete.
TEST(FullDestination, ACompressedCopyOntoAFullFileSystemFails)
{
    DW_REQUIRE_ROOT();
    TTempDir dir;
    WriteFileBytes(dir / "card.img", PatternBytes(2 * kMiB, 8));
    ASSERT_EQ(RunCommand("mkdir -p " + ShellQuote(dir / "small") + " && mount -t tmpfs -o size=256k tmpfs " +
                         ShellQuote(dir / "small")),
              0);
    for (const std::string buffer : {"4K", "16K", "1M"}) {
        const std::string out = dir / "small/o.gz";
        const auto run = RunCliSplit("copy " + ShellQuote(dir / "card.img") + " " + ShellQuote(out) +
                                         " --compress Fastest --buffer " + buffer + " --yes",
                                     "", "");
        EXPECT_EQ(run.Status, 1) << buffer << ": " << run.Stderr;
        EXPECT_EQ(LastLine(run.Stderr), "Unable to write data to output") << buffer;
        EXPECT_NE(RunCommand("gzip -t " + ShellQuote(out) + " 2>/dev/null"), 0) << buffer;
        ::unlink(out.c_str());
    }
    EXPECT_EQ(::umount2((dir / "small").c_str(), MNT_DETACH), 0);
}

TEST(FullDestination, WritesThatFailOnTheCardAreReported)
{
    DW_REQUIRE_ROOT();
    DW_REQUIRE_FAULTFS();
    TTempDir dir;
    WriteFileBytes(dir / "card.img", PatternBytes(2 * kMiB, 8));
    TFaultFs faulty({.SizeBytes = 4 * kMiB, .FailWriteAfterBytes = 300000});
    for (const std::string options : {"", " --compress Fastest --buffer 4K"}) {
        const auto run = RunCliSplit("copy " + ShellQuote(dir / "card.img") + " " + ShellQuote(faulty.FilePath()) +
                                         options + " --yes",
                                     "", "");
        EXPECT_EQ(run.Status, 1) << options << ": " << run.Stderr;
        EXPECT_EQ(LastLine(run.Stderr), "Unable to write data to output") << options;
    }
}

// A device mounted twice, one of its mounts in use: the write is refused and
// both mounts stay, rather than one being lost on the way to the refusal.
TEST(BusyDevice, ARefusedWriteLeavesEveryMountInPlace)
{
    DW_REQUIRE_ROOT();
    TTempDir dir;
    WriteFileBytes(dir / "card.img", TBytes(8 * kMiB, 0));
    ASSERT_EQ(RunCommand("mkfs.ext4 -q -F " + ShellQuote(dir / "card.img") + " >/dev/null 2>&1"), 0);
    TLoopDevice loop(dir / "card.img");
    TMount first(loop.Device(), dir / "m1");
    ASSERT_EQ(RunCommand("mkdir -p " + ShellQuote(dir / "m2") + " && mount --bind " + ShellQuote(dir / "m1") + " " +
                         ShellQuote(dir / "m2")),
              0);
    const int busy = ::open((dir / "m1/held").c_str(), O_CREAT | O_RDWR, 0644);
    ASSERT_GE(busy, 0);
    WriteFileBytes(dir / "x.img", PatternBytes(kMiB, 1));

    const auto run = RunCliSplit("copy " + ShellQuote(dir / "x.img") + " " + loop.Device() + " --yes", "", "");
    EXPECT_EQ(run.Status, 1) << run.Stderr;
    EXPECT_EQ(LastLine(run.Stderr), "Can't open destination");
    EXPECT_TRUE(first.StillMounted());
    EXPECT_EQ(RunCommand("mountpoint -q " + ShellQuote(dir / "m2")), 0) << "the unused mount stays too";
    ::close(busy);
    ::umount2((dir / "m2").c_str(), MNT_DETACH);
}

// A counterfeit card as a real block device, held open by another program
// so its page cache outlives the restore: only a read from the medium shows
// that it dropped what it took past its capacity.
TEST(CounterfeitCard, ARestoreOntoItFailsItsVerification)
{
    DW_REQUIRE_ROOT();
    DW_REQUIRE_FAULTFS();
    TTempDir dir;
    const TBytes data = PatternBytes(5 * kMiB, 12);
    WriteFileBytes(dir / "card.img", data);
    ASSERT_EQ(RunCommand("xz -c -1 " + ShellQuote(dir / "card.img") + " > " + ShellQuote(dir / "card.img.xz")), 0);
    for (const int64_t real : {int64_t(-1), 2 * kMiB}) {
        TFaultFs faulty({.SizeBytes = 8 * kMiB, .RealBytes = real, .Fake = platform::TFakeMode::fmZeros});
        TLoopDevice loop(faulty.FilePath());
        const int holder = ::open(loop.Device().c_str(), O_RDONLY | O_CLOEXEC);
        const auto run = RunCliSplit("restore " + ShellQuote(dir / "card.img.xz") + " E --yes", "",
                                     "DRIVEWRIGHT_DRIVES=" + ShellQuote("E=" + loop.Device()));
        ::close(holder);
        if (real < 0) {
            EXPECT_EQ(run.Status, 0) << run.Stderr;
            EXPECT_EQ(run.Stdout, "Restore completed successfully.\n");
            continue;
        }
        int64_t firstLost = real;
        while (data[static_cast<size_t>(firstLost)] == 0)
            ++firstLost;
        EXPECT_EQ(run.Status, 1) << run.Stderr;
        EXPECT_EQ(LastLine(run.Stderr), "Verification failed at byte " + std::to_string(firstLost));
        EXPECT_EQ(run.Stdout, "");
    }
}

} // namespace
