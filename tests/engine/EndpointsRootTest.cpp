// The ends of a transfer on real block devices (loop devices), where what
// reaches the medium, and when, depends on the device. The faults guarded
// against: a write counted as on the medium that still sits in the page
// cache (an erase pass or capacity write that a pulled card loses), and a
// device that refuses a whole multi-sector transfer where part of it would
// go through (a bad sector), so a capacity or an unreadable byte is placed
// up to a whole transfer too early.
#include "engine/FileEndpoints.h"
#include "engine/PatternSource.h"
#include "engine/TransferLoop.h"
#include "support/FaultFs.h"
#include "support/RecordingTarget.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

using namespace testsupport;
using platform::TAccess;
using platform::TDisposition;
using platform::TFile;

namespace {

constexpr size_t kMiB = 1 << 20;

char ByteAt(int64_t offset)
{
    return static_cast<char>((offset * 131 + (offset >> 9) * 7) & 0xFF);
}

bool Fill(char* buffer, size_t count, int64_t offset)
{
    for (size_t i = 0; i < count; ++i)
        buffer[i] = ByteAt(offset + static_cast<int64_t>(i));
    return true;
}

TOpenWithFlags Opener(const std::string& device, TAccess access)
{
    return [device, access](unsigned flags) {
        return TFile::Open(device, access, access == TAccess::acRead ? platform::shRead | platform::shWrite
                                                                     : platform::shNone,
                           TDisposition::dpOpenExisting, flags);
    };
}

TTransferResult Move(ITransferSource& source, ITransferTarget& target, size_t blockBytes)
{
    TRunContext run([](int64_t, int64_t) { return false; });
    TTransferOptions options;
    options.BlockBytes = blockBytes;
    return RunTransfer(source, target, options, run);
}

// What the loop device's backing file holds at an offset: what reached the
// "medium", not what waits in the device's page cache.
std::vector<char> Backing(const std::string& path, int64_t offset, size_t count)
{
    std::vector<char> bytes(count);
    const int fd = ::open(path.c_str(), O_RDONLY);
    EXPECT_EQ(::pread(fd, bytes.data(), count, offset), static_cast<ssize_t>(count));
    ::close(fd);
    return bytes;
}

TEST(FileTargetOnADevice, EveryWriteThroughIsOnTheMediumWhenItReturnsAlsoAnUnalignedOne)
{
    DW_REQUIRE_ROOT();
    TTempDir dir;
    WriteFileBytes(dir / "card.img", std::vector<uint8_t>(4 * kMiB, 0));
    TLoopDevice loop(dir / "card.img");
    TFile device = OpenWriteThrough(Opener(loop.Device(), TAccess::acReadWrite), 64 << 10);
    ASSERT_TRUE(device.IsDirect());
    TFileTargetPolicy policy;
    policy.Policy = TWritePolicy::wpWriteThrough;
    policy.StartBytes = 0;
    TFileTarget target(device, 64 << 10, policy);
    std::vector<char> block(64 << 10);
    int64_t at = 0;
    // Whole sectors go direct; the odd piece goes through the cache, synced.
    for (const size_t count : {size_t(64) << 10, size_t(64) << 10, size_t(1000), size_t(64) << 10}) {
        Fill(block.data(), count, at);
        ASSERT_EQ(target.Write(block.data(), count).Stop, TStepStop::ssNone);
        EXPECT_EQ(Backing(dir / "card.img", at, count), std::vector<char>(block.begin(), block.begin() + count))
            << "the write at " << at << " is on the medium when it returns";
        at += static_cast<int64_t>(count);
    }
    EXPECT_EQ(target.Finish().Stop, TStepStop::ssNone);
}

TEST(FileSourceOnADevice, AReadTheDeviceRefusesWholeIsReadAgainSectorBySector)
{
    DW_REQUIRE_FAULTFS();
    constexpr int64_t kBadByte = kMiB + 3000;
    TFaultFs card({.SizeBytes = 4 << 20, .FailReadAtBytes = kBadByte});
    TLoopDevice loop(card.FilePath());
    for (const size_t retryUnit : {size_t(0), size_t(512)}) {
        TFile device = OpenForMediumReads(Opener(loop.Device(), TAccess::acRead), kMiB);
        TFileSourcePolicy policy;
        policy.StartBytes = 0;
        policy.DirectWhereAligned = false;
        policy.RetryUnitBytes = retryUnit;
        TFileSource source(device, kMiB, policy);
        TRecordingTarget target;
        const TTransferResult result = Move(source, target, kMiB);
        const int64_t readable = retryUnit > 0 ? kBadByte / 512 * 512 : int64_t{kMiB};
        EXPECT_EQ(result.End, TTransferEnd::teSourceFailed) << retryUnit;
        EXPECT_EQ(result.Error, EIO) << retryUnit;
        EXPECT_EQ(result.AtByte, readable) << retryUnit;
        EXPECT_EQ(result.Bytes, readable) << retryUnit;
    }
}

TEST(FileTargetOnADevice, AWriteTheDeviceRefusesWholeIsDoneAgainSectorBySector)
{
    DW_REQUIRE_FAULTFS();
    constexpr int64_t kBadByte = 2 * kMiB + 3000;
    TFaultFs card({.SizeBytes = 4 << 20, .FailWriteAtBytes = kBadByte});
    TLoopDevice loop(card.FilePath());
    for (const size_t retryUnit : {size_t(0), size_t(512)}) {
        TFile device = OpenWriteThrough(Opener(loop.Device(), TAccess::acReadWrite), kMiB);
        TFileTargetPolicy policy;
        policy.Policy = TWritePolicy::wpWriteThrough;
        policy.StartBytes = 0;
        policy.RetryUnitBytes = retryUnit;
        TFileTarget target(device, kMiB, policy);
        TPatternSource pattern(Fill, true);
        const TTransferResult result = Move(pattern, target, kMiB);
        const int64_t writable = retryUnit > 0 ? kBadByte / 512 * 512 : 2 * int64_t{kMiB};
        EXPECT_EQ(result.End, TTransferEnd::teTargetRefused) << retryUnit;
        EXPECT_EQ(result.Error, EIO) << retryUnit;
        EXPECT_EQ(result.AtByte, writable) << retryUnit;
        EXPECT_EQ(result.Bytes, writable) << retryUnit;
        const auto stored = Backing(card.BackingPath(), 0, static_cast<size_t>(writable));
        std::vector<char> expected(stored.size());
        Fill(expected.data(), expected.size(), 0);
        EXPECT_EQ(stored, expected) << "what was counted is on the medium";
    }
}

} // namespace
