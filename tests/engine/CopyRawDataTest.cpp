// Guards the raw copy contract: the callback sequence, limits, offsets,
// cancel timing and the exact messages, on real files and a real loop device.
// A copy that stops early, writes past a limit or truncates a destination
// corrupts someone's card or image.
#include "engine/CopyCompressedData.h"
#include "storage/KivGeneral.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

using namespace testsupport;

namespace {

// Records the running totals that the copy passes to its progress callback, and asks to cancel
// from the call at index CancelAtCall onward.
struct TRecorder {
    std::vector<int64_t> Calls;
    int CancelAtCall = -1; // index of the call that asks to cancel
    TCopyProgressCallback Callback()
    {
        return [this](int64_t bytes, bool& cancel) {
            Calls.push_back(bytes);
            // Once reached, the request is repeated on every later call, so the copy sees cancel
            // set however late it checks. With CancelAtCall 0, the very first call, the one
            // reporting 0 bytes, already asks to stop.
            cancel = CancelAtCall >= 0 && static_cast<int>(Calls.size()) - 1 >= CancelAtCall;
        };
    }
};

// Runs the action and returns the text of the EKivError it throws, or an empty string when it
// returns normally; an exception of any other type passes on to the test.
std::string MessageOf(const std::function<void()>& action)
{
    try {
        action();
    } catch (const EKivError& error) {
        return error.what();
    }
    return "";
}

// One row of the copy contract: the arguments passed to CopyRawData, the destination's prior
// state, and what the callback and destination must show afterwards.
struct TCopyCase {
    const char* Name;
    size_t SourceBytes;
    int64_t StartOffset;
    int64_t MaxBytes;
    int64_t BlockSize;
    size_t DestBytesBefore;   // garbage the destination holds beforehand (0: missing)
    // Every total the callback receives, in order: a 0 before the first block, then the running
    // total after each block.
    std::vector<int64_t> ExpectedCalls;
    size_t ExpectedCopied;    // bytes of source[StartOffset..] now at the front of the destination
};

// Lets gtest print a case by its name in failure messages instead of dumping its fields.
void PrintTo(const TCopyCase& c, std::ostream* os)
{
    *os << c.Name;
}

class CopyRawDataCases : public ::testing::TestWithParam<TCopyCase> {};

TEST_P(CopyRawDataCases, CopiesExactlyTheRequestedRange)
{
    const auto& c = GetParam();
    TTempDir dir;
    const auto source = PatternBytes(c.SourceBytes, 7);
    WriteFileBytes(dir / "src", source);
    const auto garbage = PatternBytes(c.DestBytesBefore, 99);
    if (c.DestBytesBefore > 0)
        WriteFileBytes(dir / "dst", garbage);

    TRecorder recorder;
    EXPECT_TRUE(CopyRawData(dir / "src", dir / "dst", c.StartOffset, c.MaxBytes, c.BlockSize, recorder.Callback()));
    EXPECT_EQ(recorder.Calls, c.ExpectedCalls);

    ASSERT_TRUE(FileExists(dir / "dst")) << "the destination is created even when nothing is written";
    const auto dest = ReadFileBytes(dir / "dst");
    // The destination is never cut short, so its size is the larger of the copied count and the
    // old size. With 3000 bytes copied over 8000 old bytes, it stays 8000.
    ASSERT_EQ(dest.size(), std::max(c.ExpectedCopied, c.DestBytesBefore));
    // The copied bytes come from the source starting at StartOffset, not from its first byte.
    for (size_t i = 0; i < c.ExpectedCopied; ++i)
        ASSERT_EQ(dest[i], source[c.StartOffset + i]) << "byte " << i;
    for (size_t i = c.ExpectedCopied; i < dest.size(); ++i)
        ASSERT_EQ(dest[i], garbage[i]) << "the old tail must stay, byte " << i;
}

// In each row the last block is shortened to what the limit or the source leaves. OffsetAndLimit
// reads from byte 1000 in 1000-byte blocks with a limit of 2500, so the totals are 0, 1000, 2000,
// 2500 and the destination gets source bytes 1000 to 3499. A zero limit still reports a second
// total of 0, while an empty source or an offset at or past the end reports only the first.
INSTANTIATE_TEST_SUITE_P(
    Contract, CopyRawDataCases,
    ::testing::Values(
        TCopyCase{"WholeFileInBlocks", 10000, 0, -1, 4096, 0, {0, 4096, 8192, 10000}, 10000},
        TCopyCase{"AnyNegativeLimitMeansNone", 5000, 0, -12345, 4096, 0, {0, 4096, 5000}, 5000},
        TCopyCase{"LimitZeroWritesNothing", 5000, 0, 0, 4096, 0, {0, 0}, 0},
        TCopyCase{"LimitBelowOneBlock", 5000, 0, 100, 4096, 0, {0, 100}, 100},
        TCopyCase{"LimitOnABlockBoundary", 10000, 0, 8192, 4096, 0, {0, 4096, 8192}, 8192},
        TCopyCase{"LimitOneBeyondABlock", 10000, 0, 4097, 4096, 0, {0, 4096, 4097}, 4097},
        TCopyCase{"SourceShorterThanLimit", 3000, 0, 1000000, 1024, 0, {0, 1024, 2048, 3000}, 3000},
        TCopyCase{"EmptySource", 0, 0, -1, 4096, 0, {0}, 0},
        TCopyCase{"OffsetAtEnd", 4096, 4096, -1, 512, 0, {0}, 0},
        TCopyCase{"OffsetPastEnd", 4096, 9000, -1, 512, 0, {0}, 0},
        TCopyCase{"OffsetAndLimit", 10000, 1000, 2500, 1000, 0, {0, 1000, 2000, 2500}, 2500},
        TCopyCase{"OneByteBlocks", 5, 0, -1, 1, 0, {0, 1, 2, 3, 4, 5}, 5},
        TCopyCase{"LongerDestinationKeepsItsTail", 3000, 0, -1, 1024, 8000, {0, 1024, 2048, 3000}, 3000},
        TCopyCase{"LimitZeroKeepsExistingDestination", 3000, 0, 0, 1024, 500, {0, 0}, 0}),
    [](const auto& info) { return std::string(info.param.Name); });

TEST(CopyRawDataCancel, CancelInFirstCallbackStopsAfterTheFirstBlock)
{
    TTempDir dir;
    WriteFileBytes(dir / "src", PatternBytes(10000));
    TRecorder recorder;
    // The request is made in the call that reports 0, yet the first 4096-byte block is still
    // written and reported before the copy throws.
    recorder.CancelAtCall = 0;
    EXPECT_EQ(MessageOf([&] { CopyRawData(dir / "src", dir / "dst", 0, -1, 4096, recorder.Callback()); }),
              "User cancelled operation.");
    EXPECT_EQ(recorder.Calls, (std::vector<int64_t>{0, 4096}));
    EXPECT_EQ(ReadFileBytes(dir / "dst").size(), 4096u) << "the block before the cancel stays written";
}

TEST(CopyRawDataCancel, CancelAtTheLastBlockStillRaises)
{
    TTempDir dir;
    const auto source = PatternBytes(8192);
    WriteFileBytes(dir / "src", source);
    TRecorder recorder;
    recorder.CancelAtCall = 2; // the callback of the block that reaches MaxBytes
    EXPECT_EQ(MessageOf([&] { CopyRawData(dir / "src", dir / "dst", 0, 8192, 4096, recorder.Callback()); }),
              "User cancelled operation.");
    // All 8192 bytes are already written when the cancel is seen, and they stay; the copy still
    // ends in the cancel message, not in success.
    EXPECT_EQ(ReadFileBytes(dir / "dst"), source);
}

TEST(CopyRawDataErrors, OpenFailuresCarryTheirMessagesAndWriteNothing)
{
    TTempDir dir;
    WriteFileBytes(dir / "src", PatternBytes(100));
    // Only E: is named in the variable, so the \\.\Q: paths name no volume and fail to open on
    // either side.
    TScopedEnv drives("DRIVEWRIGHT_DRIVES", "E=" + (dir / "vol") + ",size=1M");
    struct TCase {
        std::string Source, Destination, Message;
    } cases[] = {
        {dir / "missing", dir / "out1", "Can't open source"},
        {"\\\\.\\Q:", dir / "out2", "Can't open source"},
        {dir / "src", dir / "no/such/folder/out", "Can't open destination"},
        {dir / "src", "\\\\.\\Q:", "Can't open destination"},
        {dir / "src", dir.Path(), "Can't open destination"},
    };
    for (const auto& c : cases) {
        TRecorder recorder;
        EXPECT_EQ(MessageOf([&] { CopyRawData(c.Source, c.Destination, 0, -1, 4096, recorder.Callback()); }), c.Message)
            << c.Source << " -> " << c.Destination;
        // A failed open comes before the first callback, so not even the initial 0 is reported.
        EXPECT_TRUE(recorder.Calls.empty());
    }
    // Only the source-side cases can show this; when the destination is what fails, there is
    // nothing to create.
    EXPECT_FALSE(FileExists(dir / "out1")) << "a missing source must not create the destination";
    EXPECT_FALSE(FileExists(dir / "out2"));
}

// A buffer of 0 would copy nothing and report success; 4 GiB or more would
// once have been cut to its low 32 bits.
TEST(CopyRawDataErrors, BufferSizesOutsideOneByteToOneGiBAreRefusedBeforeAnythingIsOpened)
{
    TTempDir dir;
    WriteFileBytes(dir / "src", PatternBytes(5000));
    // The values cover zero, a negative size, one byte over 1 GiB, and sizes past 32 bits. 4 GiB +
    // 2048 has 2048 as its low 32 bits, a valid size, so only a check on the full 64-bit value
    // refuses it.
    for (const int64_t bytes : {int64_t{0}, int64_t{-1}, (int64_t{1} << 30) + 1, (int64_t{1} << 32) + 2048,
                                int64_t{1} << 40}) {
        // Both engines must give the same message for the same size.
        for (const bool compressed : {false, true}) {
            TRecorder recorder;
            EXPECT_EQ(MessageOf([&] {
                          if (compressed)
                              CopyCompressedData(dir / "src", dir / "dst", true, clFastest, 0, "x", -1, bytes,
                                                 recorder.Callback());
                          else
                              CopyRawData(dir / "src", dir / "dst", 0, -1, bytes, recorder.Callback());
                      }),
                      "The buffer size must be between 1 byte and 1 GiB.")
                << bytes << (compressed ? " compressed" : " raw");
            EXPECT_TRUE(recorder.Calls.empty());
            // The refusal comes before either file is opened, so no destination appears and no
            // callback runs.
            EXPECT_FALSE(FileExists(dir / "dst"));
        }
    }
}

TEST(CopyRawDataErrors, NegativeOffsetCannotBePositioned)
{
    TTempDir dir;
    WriteFileBytes(dir / "src", PatternBytes(100));
    // A negative start offset is reported with the destination's open message, and the copy
    // accepts a null callback.
    EXPECT_EQ(MessageOf([&] { CopyRawData(dir / "src", dir / "dst", -1, -1, 4096, nullptr); }), "Can't open destination");
}

TEST(CopyRawDataOffsets, StartOffsetBeyond4GiBIsUsedInFull)
{
    TTempDir dir;
    const int64_t offset = (int64_t{1} << 32) + 12345; // the high part matters
    const auto marker = PatternBytes(3000, 5);
    {
        // pwrite at the offset makes a sparse file a little over 4 GiB long whose only data is the
        // 3000 marker bytes at its end.
        const int fd = ::open((dir / "sparse").c_str(), O_CREAT | O_WRONLY, 0644);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::pwrite(fd, marker.data(), marker.size(), offset), static_cast<ssize_t>(marker.size()));
        ::close(fd);
    }
    TRecorder recorder;
    CopyRawData(dir / "sparse", dir / "dst", offset, -1, 1024, recorder.Callback());
    // Copying from the full offset to the end yields exactly the marker. Starting at the low 32
    // bits alone, byte 12345, would instead copy over 4 GiB of zeros first.
    EXPECT_EQ(ReadFileBytes(dir / "dst"), marker);
}

TEST(CopyRawDataVolumes, DestinationVolumeSmallerThanSourceFailsAfterTheBlocksThatFit)
{
    TTempDir dir;
    const auto source = PatternBytes(10 * 4096);
    WriteFileBytes(dir / "src", source);
    // A 24 KiB volume holds exactly six 4096-byte blocks.
    TScopedEnv drives("DRIVEWRIGHT_DRIVES", "E=" + (dir / "vol") + ",size=24K");
    TRecorder recorder;
    EXPECT_EQ(MessageOf([&] { CopyRawData(dir / "src", "\\\\.\\E:", 0, -1, 4096, recorder.Callback()); }),
              "Unable to write data to output");
    // Six blocks are reported, up to 24576; the seventh write fails, and no total is passed for
    // it.
    EXPECT_EQ(recorder.Calls, (std::vector<int64_t>{0, 4096, 8192, 12288, 16384, 20480, 24576}));
    const auto volume = ReadFileBytes(dir / "vol");
    ASSERT_EQ(volume.size(), 24u * 1024);
    // The volume keeps the first 24 KiB of the source: the failure does not undo the blocks
    // written before it.
    EXPECT_TRUE(std::equal(volume.begin(), volume.end(), source.begin()));
}

TEST(CopyRawDataVolumes, LoopDeviceRoundTripAndOverflow)
{
    // Skips unless run as root, which attaching a loop device needs.
    DW_REQUIRE_ROOT();
    TTempDir dir;
    const auto image = PatternBytes(1 << 20, 3);
    WriteFileBytes(dir / "card.img", image);
    TLoopDevice loop(dir / "card.img");

    // Backup: device to file, 64 KiB blocks, reading to the device's end.
    TRecorder backup;
    ASSERT_TRUE(CopyRawData(loop.Device(), dir / "backup.img", 0, -1, 65536, backup.Callback()));
    EXPECT_EQ(ReadFileBytes(dir / "backup.img"), image);
    // Sixteen 64 KiB blocks cover the 1 MiB device, so the last total is its full size.
    EXPECT_EQ(backup.Calls.back(), 1 << 20);

    // Restore of a larger image: the blocks that fit, then the write error.
    const auto bigger = PatternBytes((1 << 20) + 5000, 4);
    WriteFileBytes(dir / "bigger.img", bigger);
    TScopedEnv drives("DRIVEWRIGHT_DRIVES", "E=" + loop.Device());
    TRecorder restore;
    EXPECT_EQ(MessageOf([&] { CopyRawData(dir / "bigger.img", "\\\\.\\E:", 0, -1, 65536, restore.Callback()); }),
              "Unable to write data to output");
    // The 1 MiB device takes sixteen 64 KiB blocks of the larger image. The final 5000 bytes do
    // not fit, so the last total reported before the write error is 1 MiB.
    EXPECT_EQ(restore.Calls.back(), 1 << 20);
    std::vector<uint8_t> onDevice(1 << 20);
    const int fd = ::open(loop.Device().c_str(), O_RDONLY);
    ASSERT_GE(fd, 0);
    // The device is read directly to check that the blocks reported as written are on it.
    ASSERT_EQ(::pread(fd, onDevice.data(), onDevice.size(), 0), static_cast<ssize_t>(onDevice.size()));
    ::close(fd);
    EXPECT_TRUE(std::equal(onDevice.begin(), onDevice.end(), bigger.begin()));
}

} // namespace
