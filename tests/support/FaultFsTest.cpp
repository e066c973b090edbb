// The fault injector other tests trust: a fault that does not happen, or
// happens in the wrong place, would let those tests pass while a copy reports
// success after losing data. Each fault is shown once through the file itself
// and once through a loop device over it, read with the project's own TFile,
// which must see every fault as an error and never as the end of the data.
// The fixture must leave no mount and no daemon behind, however a test ends.
#include "platform/AlignedBuffer.h"
#include "platform/File.h"
#include "platform/Mounts.h"
#include "platform/OSError.h"
#include "support/FaultFs.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstring>
#include <sys/stat.h>

using namespace testsupport;
using platform::TAccess;
using platform::TAlignedBuffer;
using platform::TDisposition;
using platform::TFakeMode;
using platform::TFile;

namespace {

constexpr int64_t kMiB = 1 << 20;
constexpr size_t kChunkBytes = 64 << 10;

// How a test reaches the faulty file.
enum class TReach {
    rcFile,         // the FUSE file itself
    rcLoop,         // a loop device over it, opened O_DIRECT | O_DSYNC as the engines verify and write
    rcLoopBuffered, // the same loop device through the page cache
};

const char* ReachName(TReach reach)
{
    switch (reach) {
    case TReach::rcFile: return "File";
    case TReach::rcLoop: return "Loop";
    case TReach::rcLoopBuffered: return "LoopBuffered";
    }
    return "";
}

// A faulty card opened read-write as the project opens it. Members are
// destroyed in reverse: the handle, then the loop device, then the file system.
struct TFaultyCard {
    TFaultyCard(const TFaultFsOptions& options, TReach reach) : Fs(options)
    {
        if (reach != TReach::rcFile)
            Loop.emplace(Fs.FilePath());
        const unsigned flags = reach == TReach::rcLoop ? platform::ffNoBuffering | platform::ffWriteThrough
                                                       : platform::ffNone;
        File = TFile::Open(Loop ? Loop->Device() : Fs.FilePath(), TAccess::acReadWrite,
                           platform::shRead | platform::shWrite, TDisposition::dpOpenExisting, flags);
    }

    TFaultFs Fs;
    std::optional<TLoopDevice> Loop;
    TFile File;
};

// Is actual the error the card gave? The file passes its errno on; a loop
// device keeps some (ENOSPC, ENODEV) and turns the rest, or all on older
// kernels, into EIO.
bool SeenAs(int actual, int error, TReach reach)
{
    return actual == error || (reach != TReach::rcFile && actual == EIO);
}

// Writes bytes in chunks from the start, as a copy does, until all are written
// or a write fails, then flushes; returns the first error (0 when none) and
// the bytes the writes reported. Through the page cache only the flush sees
// the device fail.
platform::TIoResult WriteAndFlush(TFile& file, const std::vector<uint8_t>& bytes)
{
    TAlignedBuffer buffer(kChunkBytes);
    platform::TIoResult total;
    for (size_t at = 0; at < bytes.size() && total.Ok(); at += kChunkBytes) {
        const size_t count = std::min(kChunkBytes, bytes.size() - at);
        std::memcpy(buffer.Data(), bytes.data() + at, count);
        const auto result = file.WriteAt(buffer.Data(), count, static_cast<int64_t>(at));
        total.Bytes += result.Bytes;
        total.Error = result.Error;
    }
    if (total.Ok() && !file.Flush())
        total.Error = errno;
    return total;
}

// Reads count bytes at offset; the buffer starts as garbage, so bytes a read
// claims but never delivers do not pass for zeros.
std::vector<uint8_t> ReadBytes(TFile& file, size_t count, int64_t offset, platform::TIoResult* result)
{
    TAlignedBuffer buffer(count);
    std::memset(buffer.Data(), 0xEE, count);
    *result = file.ReadAt(buffer.Data(), count, offset);
    return std::vector<uint8_t>(buffer.Data(), buffer.Data() + result->Bytes);
}

// Where two byte strings first differ, or -1: keeps a failure's output short.
int64_t FirstDifference(const std::vector<uint8_t>& actual, const std::vector<uint8_t>& expected)
{
    const auto [a, e] = std::mismatch(actual.begin(), actual.end(), expected.begin(), expected.end());
    return a == actual.end() && e == expected.end() ? -1 : a - actual.begin();
}

// The first bytes of the backing file, where the card keeps what it stored.
std::vector<uint8_t> ReadStored(const TFaultFs& fs, size_t count)
{
    auto file = TFile::Open(fs.BackingPath(), TAccess::acRead, platform::shRead | platform::shWrite,
                            TDisposition::dpOpenExisting);
    platform::TIoResult result;
    return ReadBytes(file, count, 0, &result);
}

class FaultFsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        DW_REQUIRE_ROOT();
        DW_REQUIRE_FAULTFS();
    }
};

// --- Reads fail at the offset, and only there ---

class ReadFault : public FaultFsTest, public ::testing::WithParamInterface<TReach> {};

TEST_P(ReadFault, FailsEveryReadTouchingTheOffsetAndNoneBefore)
{
    const int64_t failAt = 3 * kMiB;
    TFaultyCard card({.SizeBytes = 8 * kMiB, .FailReadAtBytes = failAt}, GetParam());
    const auto data = PatternBytes(static_cast<size_t>(failAt));
    ASSERT_TRUE(WriteAndFlush(card.File, data).Ok()) << "writes are not affected";

    platform::TIoResult result;
    EXPECT_EQ(FirstDifference(ReadBytes(card.File, data.size(), 0, &result), data), -1)
        << "everything before the offset reads back";
    EXPECT_TRUE(result.Ok());

    ReadBytes(card.File, kChunkBytes, failAt, &result);
    EXPECT_EQ(result.Error, EIO);
    EXPECT_EQ(result.Bytes, 0u);
    ReadBytes(card.File, kChunkBytes, 7 * kMiB, &result);
    EXPECT_EQ(result.Error, EIO) << "past the offset a read fails, it does not end the data";

    // A request across the offset fails as a whole; through the page cache the
    // pages before the offset may still come back first.
    ReadBytes(card.File, kChunkBytes, failAt - 4096, &result);
    EXPECT_EQ(result.Error, EIO);
    EXPECT_LE(result.Bytes, GetParam() == TReach::rcLoopBuffered ? 4096u : 0u);

    // A copy reading the whole card in 1 MiB blocks gets exactly the good bytes, then the error.
    ASSERT_EQ(card.File.Seek(0, SEEK_SET), 0);
    TAlignedBuffer block(kMiB);
    int64_t readBytes = 0;
    for (;;) {
        result = card.File.Read(block.Data(), block.Size());
        readBytes += static_cast<int64_t>(result.Bytes);
        if (!result.Ok() || result.Bytes == 0)
            break;
    }
    EXPECT_EQ(result.Error, EIO);
    EXPECT_EQ(readBytes, failAt);
}

INSTANTIATE_TEST_SUITE_P(Reaches, ReadFault,
                         ::testing::Values(TReach::rcFile, TReach::rcLoop, TReach::rcLoopBuffered),
                         [](const auto& info) { return ReachName(info.param); });

// --- Writes fail after a number of bytes ---

struct TWriteCase {
    TReach Reach;
    int WriteErrno;
};

class WriteFault : public FaultFsTest, public ::testing::WithParamInterface<TWriteCase> {};

TEST_P(WriteFault, StoresTheFirstBytesThenFailsEveryWrite)
{
    // Not a multiple of the chunk, so one write crosses the limit.
    const int64_t limit = kMiB + 4096;
    const auto [reach, writeErrno] = GetParam();
    TFaultyCard card({.SizeBytes = 8 * kMiB, .FailWriteAfterBytes = limit, .WriteErrno = writeErrno}, reach);
    const auto data = PatternBytes(2 * kMiB);

    const auto written = WriteAndFlush(card.File, data);
    EXPECT_PRED3(SeenAs, written.Error, writeErrno, reach);
    if (reach != TReach::rcLoopBuffered) {
        EXPECT_LE(written.Bytes, static_cast<size_t>(limit)) << "no write reports bytes the card did not take";
    }
    EXPECT_PRED3(SeenAs, WriteAndFlush(card.File, std::vector<uint8_t>(4096, 1)).Error, writeErrno, reach)
        << "every further write fails, wherever it goes";

    std::vector<uint8_t> expected(data.begin(), data.begin() + limit);
    expected.resize(data.size(), 0);
    EXPECT_EQ(FirstDifference(ReadStored(card.Fs, data.size()), expected), -1) << "exactly the first bytes are stored";
}

INSTANTIATE_TEST_SUITE_P(Cases, WriteFault,
                         ::testing::Values(TWriteCase{TReach::rcFile, EIO}, TWriteCase{TReach::rcFile, ENOSPC},
                                           TWriteCase{TReach::rcLoop, ENOSPC},
                                           TWriteCase{TReach::rcLoopBuffered, EIO}),
                         [](const auto& info) {
                             return std::string(ReachName(info.param.Reach)) + "_" +
                                    (info.param.WriteErrno == EIO ? "EIO" : "ENOSPC");
                         });

// --- Counterfeits take every write and lose what lies beyond their real size ---

struct TCounterfeitCase {
    TFakeMode Fake;
    TReach Reach;
    bool LoseWrites = false;
};

class Counterfeit : public FaultFsTest, public ::testing::WithParamInterface<TCounterfeitCase> {};

TEST_P(Counterfeit, ReadsBackWhatAFakeCardKeeps)
{
    const int64_t claimed = 8 * kMiB;
    const int64_t real = 3 * kMiB; // not a divisor of the claimed size, so the wrap is uneven
    const auto [fake, reach, lose] = GetParam();
    TFaultyCard card({.SizeBytes = claimed, .RealBytes = real, .Fake = fake, .LoseWrites = lose}, reach);
    const auto data = PatternBytes(static_cast<size_t>(claimed));
    ASSERT_TRUE(WriteAndFlush(card.File, data).Ok()) << "a counterfeit takes every write";

    // What a fake keeps at an offset: wrap mode shows the last write landing
    // on the same stored byte, zeros mode shows zeros past the real size.
    std::vector<uint8_t> expected(data.size(), 0);
    for (int64_t at = 0; at < claimed; ++at) {
        const int64_t stored = at % real;
        const int64_t lastWriter = stored + (claimed - 1 - stored) / real * real;
        if (fake == TFakeMode::fmWrap)
            expected[at] = data[lastWriter];
        else if (at < real)
            expected[at] = data[at];
    }
    platform::TIoResult result;
    const auto back = ReadBytes(card.File, data.size(), 0, &result);
    EXPECT_TRUE(result.Ok());
    if (!lose) {
        EXPECT_EQ(FirstDifference(back, expected), -1) << "read back differs from what the fake keeps";
    } else {
        // Past its real size a card that loses writes reads neither the data
        // nor zeros, in any sector, and the same bytes every time.
        ASSERT_EQ(back.size(), data.size());
        EXPECT_TRUE(std::equal(back.begin(), back.begin() + real, data.begin()));
        for (int64_t at = real; at < claimed; at += 512) {
            const auto sector = back.begin() + at;
            ASSERT_FALSE(std::equal(sector, sector + 512, data.begin() + at)) << "at " << at;
            ASSERT_TRUE(std::any_of(sector, sector + 512, [](uint8_t b) { return b != 0; })) << "at " << at;
        }
        EXPECT_EQ(ReadBytes(card.File, data.size(), 0, &result), back);
    }

    struct stat st {};
    ASSERT_EQ(::stat(card.Fs.BackingPath().c_str(), &st), 0);
    EXPECT_EQ(st.st_size, real) << "only the real bytes are stored";
}

INSTANTIATE_TEST_SUITE_P(Cases, Counterfeit,
                         ::testing::Values(TCounterfeitCase{TFakeMode::fmWrap, TReach::rcFile},
                                           TCounterfeitCase{TFakeMode::fmZeros, TReach::rcFile},
                                           TCounterfeitCase{TFakeMode::fmZeros, TReach::rcFile, true},
                                           TCounterfeitCase{TFakeMode::fmWrap, TReach::rcLoop},
                                           TCounterfeitCase{TFakeMode::fmZeros, TReach::rcLoop},
                                           TCounterfeitCase{TFakeMode::fmZeros, TReach::rcLoop, true}),
                         [](const auto& info) {
                             return std::string(info.param.LoseWrites               ? "Lose"
                                                : info.param.Fake == TFakeMode::fmWrap ? "Wrap"
                                                                                       : "Zeros") +
                                    "_" + ReachName(info.param.Reach);
                         });

// A write cache answers reads of what was written last, whatever the card
// stored, until enough other writes have pushed it out; a sector written in
// part is never answered from it.
TEST_F(FaultFsTest, WriteCacheHidesTheLossUntilPushedOut)
{
    const int64_t cache = 64 << 10;
    TFaultyCard card({.SizeBytes = 8 * kMiB, .RealBytes = 3 * kMiB, .Fake = TFakeMode::fmZeros, .CacheBytes = cache},
                     TReach::rcLoop);
    const auto data = PatternBytes(4096, 7);
    TAlignedBuffer buffer(4096);
    std::memcpy(buffer.Data(), data.data(), data.size());
    const int64_t lost = 6 * kMiB;
    ASSERT_TRUE(card.File.WriteAt(buffer.Data(), 4096, lost).Ok());
    platform::TIoResult result;
    EXPECT_EQ(ReadBytes(card.File, 4096, lost, &result), data) << "answered from the cache";

    // Less than the cache's size of other writes leaves it there; the rest pushes it out.
    const auto filler = PatternBytes(static_cast<size_t>(cache), 8);
    TAlignedBuffer fill(static_cast<size_t>(cache));
    std::memcpy(fill.Data(), filler.data(), filler.size());
    ASSERT_TRUE(card.File.WriteAt(fill.Data(), static_cast<size_t>(cache) - 4096, 0).Ok());
    EXPECT_EQ(ReadBytes(card.File, 4096, lost, &result), data);
    ASSERT_TRUE(card.File.WriteAt(fill.Data(), 4096, kMiB).Ok());
    EXPECT_EQ(ReadBytes(card.File, 4096, lost, &result), std::vector<uint8_t>(4096, 0)) << "what the card stored";
}

// --- A pulled card fails every later transfer ---

struct TPullCase {
    bool Kill; // SIGKILL of the daemon, else Vanish()
    TReach Reach;
    int Expected;
};

class PulledCard : public FaultFsTest, public ::testing::WithParamInterface<TPullCase> {};

TEST_P(PulledCard, FailsEveryLaterTransfer)
{
    const auto [kill, reach, expected] = GetParam();
    TFaultyCard card({.SizeBytes = 8 * kMiB, .VanishErrno = ENODEV}, reach);
    TAlignedBuffer buffer(kChunkBytes);
    ASSERT_TRUE(card.File.WriteAt(buffer.Data(), buffer.Size(), 0).Ok());
    ASSERT_TRUE(card.File.ReadAt(buffer.Data(), buffer.Size(), 0).Ok());

    if (kill)
        card.Fs.Kill();
    else
        card.Fs.Vanish();

    const auto read = card.File.ReadAt(buffer.Data(), buffer.Size(), kMiB);
    EXPECT_PRED3(SeenAs, read.Error, expected, reach) << "a pulled card is an error, not the end of the data";
    EXPECT_EQ(read.Bytes, 0u);
    EXPECT_PRED3(SeenAs, card.File.WriteAt(buffer.Data(), buffer.Size(), 0).Error, expected, reach);
    if (reach == TReach::rcFile) {
        EXPECT_THROW(TFile::Open(card.Fs.FilePath(), TAccess::acRead, platform::shRead, TDisposition::dpOpenExisting),
                     platform::EOSError);
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, PulledCard,
                         ::testing::Values(TPullCase{false, TReach::rcFile, ENODEV},
                                           TPullCase{false, TReach::rcLoop, ENODEV},
                                           TPullCase{true, TReach::rcFile, ENOTCONN},
                                           TPullCase{true, TReach::rcLoop, ENOTCONN}),
                         [](const auto& info) {
                             return std::string(info.param.Kill ? "Kill" : "Vanish") + "_" + ReachName(info.param.Reach);
                         });

// --- The fixture cleans up after itself ---

bool MountedAt(const std::string& mountPoint)
{
    const auto mounts = platform::ReadMountInfo();
    return std::any_of(mounts.begin(), mounts.end(), [&](const auto& entry) { return entry.MountPoint == mountPoint; });
}

enum class THold { hdNothing, hdOpenFile, hdLoopDevice };

struct TCleanupCase {
    const char* Name;
    THold Hold; // what still uses the file when the fixture goes
    bool Kill;
};

class Cleanup : public FaultFsTest, public ::testing::WithParamInterface<TCleanupCase> {};

TEST_P(Cleanup, LeavesNoMountAndNoDaemon)
{
    const auto& param = GetParam();
    // Declared first, so they outlive the file system and keep it busy.
    std::optional<TFile> file;
    std::optional<TLoopDevice> loop;
    std::string mountPoint;
    pid_t pid = -1;
    {
        TFaultFs fs({.SizeBytes = kMiB});
        mountPoint = fs.MountPoint();
        pid = fs.Pid();
        ASSERT_TRUE(fs.Mounted());
        if (param.Hold == THold::hdOpenFile)
            file = TFile::Open(fs.FilePath(), TAccess::acRead, platform::shRead, TDisposition::dpOpenExisting);
        if (param.Hold == THold::hdLoopDevice)
            loop.emplace(fs.FilePath());
        if (param.Kill)
            fs.Kill();
    }
    EXPECT_FALSE(MountedAt(mountPoint));
    EXPECT_FALSE(FileExists(mountPoint));
    EXPECT_EQ(::kill(pid, 0), -1) << "the daemon is reaped";
    if (file) {
        char byte;
        EXPECT_EQ(file->ReadAt(&byte, 1, 0).Error, ENOTCONN) << "a user of the detached mount gets an error";
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, Cleanup,
                         ::testing::Values(TCleanupCase{"Idle", THold::hdNothing, false},
                                           TCleanupCase{"FileOpen", THold::hdOpenFile, false},
                                           TCleanupCase{"LoopAttached", THold::hdLoopDevice, false},
                                           TCleanupCase{"KilledWithLoopAttached", THold::hdLoopDevice, true}),
                         [](const auto& info) { return std::string(info.param.Name); });

TEST_F(FaultFsTest, RefusedOptionsThrowTheHelpersReason)
{
    try {
        TFaultFs fs({.SizeBytes = kMiB, .RealBytes = 2 * kMiB});
        ADD_FAILURE() << "a card storing more than it claims started";
    } catch (const std::runtime_error& error) {
        EXPECT_NE(std::string(error.what()).find("--real"), std::string::npos) << error.what();
    }
}

} // namespace
