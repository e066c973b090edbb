// The ends of a transfer on real files, pipes and virtual volumes. The faults
// guarded against: a pipe read ahead (bytes a user feeds taken early), a
// device's end or a write error whose byte is lost, a write that should be on
// the medium but is not placed where asked, a counterfeit's missing capacity
// not found where it starts, a read-back that misses a changed byte or names
// the wrong one, and a decompression whose progress does not count its input.
#include "compression/Decoder.h"
#include "compression/GzipFixtures.h"
#include "engine/Comparer.h"
#include "engine/DecoderSource.h"
#include "engine/FileEndpoints.h"
#include "engine/PatternSource.h"
#include "engine/ReadBackStream.h"
#include "engine/TeeTarget.h"
#include "engine/TransferLoop.h"
#include "support/RecordingTarget.h"
#include "support/ScriptedHost.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <thread>

using namespace testsupport;
using platform::TAccess;
using platform::TDisposition;
using platform::TFile;

namespace {

// One MiB, the block and transfer size most tests here use.
constexpr size_t kMiB = 1 << 20;

// A pattern no two MiBs share, so bytes wrapped from elsewhere show.
char UniqueByte(int64_t offset)
{
    // Mixes offset/8 into one 64-bit value and takes byte number offset%8 of it. Offsets 0 to 7
    // draw their bytes from one mixed value, offsets 8 to 15 from the next, and so on.
    uint64_t x = static_cast<uint64_t>(offset / 8) + 0x9E3779B97F4A7C15ull;
    x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
    x = (x ^ (x >> 27)) * 0x94D049BB133111EBull;
    x ^= x >> 31;
    return static_cast<char>(x >> (8 * (offset % 8)));
}

// Reports success on every call, so a pattern source built on it never runs out. Each run here
// ends at a limit or where the target refuses.
bool FillUnique(char* buffer, size_t count, int64_t offset)
{
    for (size_t i = 0; i < count; ++i)
        buffer[i] = UniqueByte(offset + static_cast<int64_t>(i));
    return true;
}

// The bytes FillUnique gives for count bytes starting at offset, for comparing a file with what
// was written there.
std::vector<uint8_t> UniqueBytes(size_t count, int64_t offset = 0)
{
    std::vector<uint8_t> bytes(count);
    FillUnique(reinterpret_cast<char*>(bytes.data()), count, offset);
    return bytes;
}

// The run's callback always returns false, so nothing cancels. A limit of -1 lets the transfer go
// on until the source ends or the target stops it.
TTransferResult Move(ITransferSource& source, ITransferTarget& target, size_t blockBytes, int64_t limit = -1)
{
    TRunContext run([](int64_t, int64_t) { return false; });
    TTransferOptions options;
    options.BlockBytes = blockBytes;
    options.LimitBytes = limit;
    return RunTransfer(source, target, options, run);
}

// Opens an existing file or volume, letting others read it meanwhile.
TFile Open(const std::string& location, TAccess access, unsigned flags = platform::ffNone)
{
    return TFile::Open(location, access, platform::shRead, TDisposition::dpOpenExisting, flags);
}

TEST(FileSource, APipeIsNeverReadAheadAndItsShortReadsMakeWholeBlocksWhereAsked)
{
    TTempDir dir;
    const std::string fifo = dir / "fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // 10007 bytes make two whole 4096-byte blocks and a last piece of 1815 bytes.
    const auto data = UniqueBytes(10 * 1000 + 7);
    // The writer feeds the pipe in small pieces, as a user's command does.
    std::thread writer([&] {
        const int fd = ::open(fifo.c_str(), O_WRONLY);
        for (size_t done = 0; done < data.size(); done += 1000) {
            const size_t n = std::min<size_t>(1000, data.size() - done);
            EXPECT_EQ(::write(fd, data.data() + done, n), static_cast<ssize_t>(n));
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        ::close(fd);
    });
    TFile pipe = Open(fifo, TAccess::acRead);
    TFileSourcePolicy policy;
    // FillBlocks makes the source keep reading until a block is full or the pipe ends, so the
    // 1000-byte pieces are gathered into 4096-byte blocks.
    policy.FillBlocks = true;
    TFileSource source(pipe, 4096, policy);
    // A pipe must not be read ahead: bytes taken early cannot be given back.
    EXPECT_FALSE(source.ReadAheadAllowed());
    TRecordingTarget target;
    const TTransferResult result = Move(source, target, 4096);
    writer.join();
    EXPECT_EQ(result.End, TTransferEnd::teEndOfData);
    // Three writes: 4096, 4096, then the 1815-byte remainder once the writer closes its end.
    ASSERT_EQ(target.Writes.size(), 3u);
    EXPECT_EQ(target.Writes[0].Bytes, 4096u);
    EXPECT_EQ(target.Writes[1].Bytes, 4096u);
    EXPECT_EQ(std::vector<uint8_t>(target.Data.begin(), target.Data.end()), data);
}

TEST(FileTarget, AVolumeThatEndsRefusesAtItsLastByteWithTheSystemsReason)
{
    TTempDir dir;
    TScopedEnv drives("DRIVEWRIGHT_DRIVES", "E=" + (dir / "vol") + ",size=24K");
    // \\.\E: is the 24 KiB file-backed volume named in the variable.
    TFile volume = Open("\\\\.\\E:", TAccess::acWrite);
    TFileTarget target(volume, 4096);
    TPatternSource pattern(FillUnique, true);
    const TTransferResult result = Move(pattern, target, 4096);
    EXPECT_EQ(result.End, TTransferEnd::teTargetRefused);
    // The refusal keeps the system's error and the byte where the volume ended, 24 × 1024 = 24576.
    // This equals the bytes counted, so none of the refused block is counted.
    EXPECT_EQ(result.Error, ENOSPC);
    EXPECT_EQ(result.AtByte, 24 * 1024);
    EXPECT_EQ(result.Bytes, 24 * 1024);
    // Finishing after a refusal still succeeds, and the blocks already written are not lost.
    EXPECT_EQ(target.Finish().Stop, TStepStop::ssNone);
    EXPECT_EQ(ReadFileBytes(dir / "vol"), UniqueBytes(24 * 1024));
}

TEST(FileTarget, PositionedWritesThroughToAFileTouchOnlyTheirRange)
{
    TTempDir dir;
    const auto garbage = PatternBytes(20000, 5);
    WriteFileBytes(dir / "item", garbage);
    TFile item = OpenWriteThrough(
        [&](unsigned flags) {
            return TFile::Open(dir / "item", TAccess::acReadWrite, platform::shNone, TDisposition::dpOpenExisting,
                               flags);
        },
        4096);
    TFileTargetPolicy policy;
    policy.Policy = TWritePolicy::wpWriteThrough;
    // Writes start 1000 bytes into the existing file.
    policy.StartBytes = 1000;
    TFileTarget target(item, 4096, policy);
    // Two passes over the same range, as an erase makes them.
    for (int pass = 0; pass < 2; ++pass) {
        TFileTarget passTarget(item, 4096, policy);
        TPatternSource passPattern(FillUnique, true);
        // A limit of 5000 ends each pass with teLimit after bytes 1000 to 5999. Offset therefore
        // reports the file position 6000, not the 5000 bytes of the pass.
        EXPECT_EQ(Move(passPattern, passTarget, 4096, 5000).End, TTransferEnd::teLimit);
        EXPECT_EQ(passTarget.Offset(), 6000);
        EXPECT_EQ(passTarget.Flush().Stop, TStepStop::ssNone);
    }
    EXPECT_EQ(target.Finish().Stop, TStepStop::ssNone);
    const auto after = ReadFileBytes(dir / "item");
    // The file keeps its 20000-byte length: the positioned writes never truncate it.
    ASSERT_EQ(after.size(), garbage.size());
    EXPECT_TRUE(std::equal(after.begin(), after.begin() + 1000, garbage.begin()));
    // The range holds UniqueBytes(5000) from pattern offset 0. The pattern counts from the
    // transfer's start, not from file position 1000, so both passes write the same bytes.
    EXPECT_EQ(std::vector<uint8_t>(after.begin() + 1000, after.begin() + 6000), UniqueBytes(5000));
    EXPECT_TRUE(std::equal(after.begin() + 6000, after.end(), garbage.begin() + 6000));
}

// Both capacity stages in miniature: the pattern written until the volume
// refuses, then read back into a comparer, on counterfeits that keep 1 MiB
// of their 4 and either drop or wrap the rest.
struct TFakeCase {
    const char* Mode;
    int64_t FirstDifference; // a wrapping fake's last writes overwrote its start
};

class CounterfeitOnTheLoop : public ::testing::TestWithParam<TFakeCase> {};

TEST_P(CounterfeitOnTheLoop, TheComparerStopsWhereTheRealCapacityEnds)
{
    TTempDir dir;
    TScopedEnv drives("DRIVEWRIGHT_DRIVES",
                      "E=" + (dir / "fake") + ",size=4M,real=1M,fake=" + std::string(GetParam().Mode));
    const TOpenWithFlags open = [](unsigned flags) {
        return TFile::Open("\\\\.\\E:", TAccess::acReadWrite, platform::shNone, TDisposition::dpOpenExisting, flags);
    };
    constexpr size_t kTransfer = 64 << 10;
    {
        TFile device = OpenWriteThrough(open, kTransfer);
        TFileTargetPolicy policy;
        policy.Policy = TWritePolicy::wpWriteThrough;
        policy.StartBytes = 0;
        // RetryUnitBytes 512 lets a refused 64 KiB transfer be done again in 512-byte pieces, so a
        // refusal is placed to the sector rather than to the whole transfer.
        policy.RetryUnitBytes = 512;
        TFileTarget target(device, kTransfer, policy);
        TPatternSource pattern(FillUnique, true);
        const TTransferResult written = Move(pattern, target, kTransfer);
        EXPECT_EQ(written.End, TTransferEnd::teTargetRefused);
        EXPECT_EQ(written.Bytes, 4 * int64_t{kMiB}) << "a fake takes every write";
        // The refusal comes only at the claimed end, 4 MiB, so writing alone cannot find the
        // missing capacity; the read-back below does.
        EXPECT_EQ(written.AtByte, 4 * int64_t{kMiB});
        EXPECT_EQ(target.Finish().Stop, TStepStop::ssNone);
    }
    TFile device = OpenForMediumReads(open, kTransfer);
    TFileSourcePolicy policy;
    policy.StartBytes = 0;
    policy.DirectWhereAligned = false;
    policy.RetryUnitBytes = 512;
    policy.Reopen = open;
    TFileSource source(device, kTransfer, policy);
    // The comparer checks each block read against what FillUnique gives at the same offset.
    TComparerTarget comparer(MatchFill(FillUnique));
    const TTransferResult verified = Move(source, comparer, kTransfer);
    EXPECT_EQ(verified.End, TTransferEnd::teDifference);
    // With zeros, the first 1 MiB reads back intact and byte 1048576 is the first wrong one. With
    // wrap, the writes past 1 MiB landed on the start, so byte 0 already holds another MiB's
    // pattern, which UniqueByte makes differ.
    EXPECT_EQ(verified.AtByte, GetParam().FirstDifference);
    EXPECT_EQ(verified.Bytes, GetParam().FirstDifference);
}

INSTANTIATE_TEST_SUITE_P(Fakes, CounterfeitOnTheLoop,
                         ::testing::Values(TFakeCase{"zeros", int64_t{kMiB}}, TFakeCase{"wrap", 0}),
                         [](const auto& info) { return std::string(info.param.Mode); });

// A restore's digests taken by a tee, then the drive read back into the
// digest comparer: what it finds, and where.
struct TReadBackCase {
    const char* Name;
    int64_t ChangeAt;     // a byte of the drive changed after writing; -1: none
    int64_t CutAt;        // the drive ends here; -1: it holds everything
    const char* Again;    // "image": read again as written; "none": cannot be; "changed": as the drive now holds it
    TTransferEnd End;
    // The byte the comparer stops at, or -1 when it finds nothing.
    int64_t AtByte;
    TDigestComparer::TFinding Finding;
};

void PrintTo(const TReadBackCase& c, std::ostream* os)
{
    *os << c.Name;
}

class DigestReadBack : public ::testing::TestWithParam<TReadBackCase> {};

TEST_P(DigestReadBack, FindsTheFirstByteThatDiffers)
{
    const auto& c = GetParam();
    // 3.5 MiB written in 1 MiB blocks: three whole blocks and a half one.
    constexpr int64_t kWritten = 3 * kMiB + kMiB / 2;
    TTempDir dir;
    TWrittenDigests digests;
    {
        TFile drive = TFile::Open(dir / "drive", TAccess::acWrite, platform::shNone, TDisposition::dpCreateAlways);
        TFileTarget file(drive, kMiB);
        // The tee hands each block both to the file and to the digest recorder, which must end up
        // counting every byte written.
        TTeeTarget tee(file, digests);
        TPatternSource pattern(FillUnique, true);
        ASSERT_EQ(Move(pattern, tee, kMiB, kWritten).End, TTransferEnd::teLimit);
        ASSERT_EQ(file.Finish().Stop, TStepStop::ssNone);
    }
    ASSERT_EQ(digests.Bytes(), kWritten);
    if (c.ChangeAt >= 0) {
        // Changed behind the writer's back: what the drive gives back differs.
        const int fd = ::open((dir / "drive").c_str(), O_WRONLY);
        // The complement of the written byte always differs from it.
        const char changed = static_cast<char>(~UniqueByte(c.ChangeAt));
        ASSERT_EQ(::pwrite(fd, &changed, 1, c.ChangeAt), 1);
        ::close(fd);
    }
    if (c.CutAt >= 0) {
        // Cutting the drive shorter than what was written makes it end before the 3.5 MiB limit.
        ASSERT_EQ(::truncate((dir / "drive").c_str(), c.CutAt), 0);
    }

    const std::string again = c.Again;
    // Gives the comparer the image's bytes for a range again. Depending on the row, it gives
    // nothing, the pattern as written, or the drive's current content, which carries the same
    // changed byte.
    const TWrittenBytesSource readAgain = [&](int64_t offset, char* buffer, size_t count) {
        if (again == "none")
            return false;
        if (again == "changed") {
            const auto now = ReadFileBytes(dir / "drive");
            std::memcpy(buffer, now.data() + offset, count);
            return true;
        }
        FillUnique(buffer, count, offset);
        return true;
    };
    TFile drive = Open(dir / "drive", TAccess::acRead);
    TFileSourcePolicy policy;
    policy.StartBytes = 0;
    TFileSource source(drive, kMiB, policy);
    TDigestComparer comparer(digests, readAgain);
    // The read-back is limited to the written length, so only the recorded range is compared.
    const TTransferResult result = Move(source, comparer, kMiB, kWritten);
    EXPECT_EQ(result.End, c.End);
    EXPECT_EQ(result.AtByte, c.AtByte);
    EXPECT_EQ(comparer.Finding(), c.Finding);
}

// Where the image can be read again, the comparer finds the exact byte, 2 MiB + 77. Where it
// cannot, or the image now matches the drive, it names only the start of the 1 MiB block, 2 MiB. A
// drive that ends early, at 3 MiB + 1000, ends the read as teEndOfData with no finding, unless a
// changed byte comes before that end.
INSTANTIATE_TEST_SUITE_P(
    Drives, DigestReadBack,
    ::testing::Values(
        TReadBackCase{"HoldsWhatWasWritten", -1, -1, "image", TTransferEnd::teLimit, -1, TDigestComparer::dfNone},
        TReadBackCase{"OneByteChanged", 2 * kMiB + 77, -1, "image", TTransferEnd::teDifference, 2 * kMiB + 77,
                      TDigestComparer::dfExactByte},
        TReadBackCase{"ChangedInTheShortLastChunk", 3 * kMiB + 5, -1, "image", TTransferEnd::teDifference,
                      3 * kMiB + 5, TDigestComparer::dfExactByte},
        TReadBackCase{"ChangedWhereTheImageCannotBeReadAgain", 2 * kMiB + 77, -1, "none",
                      TTransferEnd::teDifference, 2 * kMiB, TDigestComparer::dfImageUnreadable},
        TReadBackCase{"ChangedWhereTheImageNoLongerMatches", 2 * kMiB + 77, -1, "changed",
                      TTransferEnd::teDifference, 2 * kMiB, TDigestComparer::dfImageChanged},
        TReadBackCase{"DriveEndsEarly", -1, 3 * kMiB + 1000, "image", TTransferEnd::teEndOfData, -1,
                      TDigestComparer::dfNone},
        TReadBackCase{"ChangedJustBeforeTheDriveEnds", 3 * kMiB + 500, 3 * kMiB + 1000, "image",
                      TTransferEnd::teDifference, 3 * kMiB + 500, TDigestComparer::dfExactByte}),
    [](const auto& info) { return std::string(info.param.Name); });

TEST(DecoderSource, ProgressCountsTheCompressedBytesReadAndTheDataComesOutWhole)
{
    using namespace gzfixture;
    TTempDir dir;
    const TBytes data = MixedBytes(6 * kMiB);
    TMember member;
    member.Data = data;
    const TBytes image = MemberOf(member);
    WriteFileBytes(dir / "image.gz", image);

    TFileStream file(OpenRead(dir / "image.gz"));
    TReadBackStream input(file);
    const auto decoder = NewDecoder(input);
    // The progress probe reads the file's position, so what it reports is compressed input taken
    // from the file, not decompressed output.
    TDecoderSource source(*decoder, [&file] { return file.Position(); }, true);
    TRecordingTarget target;
    std::vector<int64_t> inputs;
    // Keeps the input measure, the second value of each checkpoint, and never cancels.
    TRunContext run([&](int64_t, int64_t inputBytes) {
        inputs.push_back(inputBytes);
        return false;
    });
    TTransferOptions options;
    options.BlockBytes = 4096;
    EXPECT_EQ(RunTransfer(source, target, options, run).End, TTransferEnd::teEndOfData);
    EXPECT_EQ(TBytes(target.Data.begin(), target.Data.end()), data);
    // At least three checkpoints, so the first block's count and a later final one both exist.
    ASSERT_GT(inputs.size(), 2u);
    // Input counts never go back.
    EXPECT_TRUE(std::is_sorted(inputs.begin(), inputs.end()));
    EXPECT_LT(inputs[1], static_cast<int64_t>(image.size()) / 2) << "the first block counts what was read for it";
    EXPECT_LE(inputs.back(), static_cast<int64_t>(image.size()));
    // By the end, more than half of the compressed image has been read, and never more than its
    // size.
    EXPECT_GT(inputs.back(), static_cast<int64_t>(image.size()) / 2);
}

TEST(RunContext, WindowsShowTheirMeasureAndAnyCancelInTheChainStops)
{
    TScriptedHost host;
    auto written = host.CreateProgress();
    TRunContext byWritten(host, written.get());
    // A context made on a host window updates it; this one shows the first value, the written
    // count.
    EXPECT_FALSE(byWritten.Checkpoint(100, 40));
    auto read = host.CreateProgress();
    // pmSourceRead makes the window show the second value, the input read: 40 rather than 100.
    TRunContext byInput(host, read.get(), TProgressMeasure::pmSourceRead);
    EXPECT_FALSE(byInput.Checkpoint(100, 40));
    EXPECT_EQ(host.Progress()[0]->Positions, std::vector<int64_t>{100});
    EXPECT_EQ(host.Progress()[1]->Positions, std::vector<int64_t>{40});
    EXPECT_EQ(host.ProcessEventsCalls(), 2) << "every checkpoint lets the front end catch up";

    // A file of a larger erase: its own window, the outer one's Cancel, and
    // the application's poll all stop it.
    host.CancelAfterUpdates(2);
    // The scripted cancel after two updates is set only while the outer window is made, and it is
    // reset before the inner one.
    auto outerWindow = host.CreateProgress();
    TRunContext outer(host, outerWindow.get());
    host.CancelAfterUpdates(-1);
    auto innerWindow = host.CreateProgress();
    // The inner context is chained to the outer one, and the stop poll added to it is asked at
    // each checkpoint.
    TRunContext inner(outer, innerWindow.get());
    bool polled = false;
    inner.AddStopPoll([&] { return polled; });
    EXPECT_FALSE(inner.Checkpoint(1));
    polled = true;
    EXPECT_TRUE(inner.Checkpoint(2));
    polled = false;
    // Once the poll turns false again, it no longer stops the inner context.
    EXPECT_FALSE(inner.Checkpoint(3));
    // This is the outer window's first update; its second answers Cancel.
    outer.Checkpoint(1);
    EXPECT_TRUE(outer.Checkpoint(2)) << "the outer window's Cancel";
    // The outer Cancel reaches the inner context through the chain and is still reported by
    // StopRequested.
    EXPECT_TRUE(inner.Checkpoint(4));
    EXPECT_TRUE(inner.StopRequested());
    // A context built from a bare callback has no host, and asking for one throws
    // std::logic_error.
    EXPECT_THROW(TRunContext([](int64_t, int64_t) { return false; }).Host(), std::logic_error);
}

} // namespace
