// Virtual volumes stand in for cards in every test and in the demo, so they
// must behave like devices: a fixed length, no truncation, and counterfeits
// that lose data exactly beyond the capacity they really have.
#include "platform/File.h"
#include "platform/OSError.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

using namespace testsupport;
using platform::TAccess;
using platform::TDisposition;
using platform::TFile;

namespace {

TFile OpenVolume(char letter, TAccess access, TDisposition disposition = TDisposition::dpOpenExisting)
{
    return TFile::Open(std::string("\\\\.\\") + letter + ":", access, platform::shRead | platform::shWrite, disposition);
}

TEST(VirtualVolume, HasAFixedLengthLikeADevice)
{
    TTempDir dir;
    TScopedEnv drives("DRIVEWRIGHT_DRIVES", "E=" + (dir / "card.img") + ",size=8K");
    auto volume = OpenVolume('E', TAccess::acReadWrite);
    EXPECT_EQ(volume.Size(), 8192);
    EXPECT_EQ(volume.Kind(), platform::TFileKind::fkVirtualVolume);

    std::vector<uint8_t> buffer(4096, 0xAB);
    // Seeking to 6144 leaves 8192 - 6144 = 2048 bytes before the end, so only half of the
    // 4096-byte write below can land.
    ASSERT_EQ(volume.Seek(6144, SEEK_SET), 6144);
    const auto written = volume.Write(buffer.data(), buffer.size());
    EXPECT_EQ(written.Bytes, 2048u) << "a write past the end writes what fits";
    EXPECT_EQ(written.Error, ENOSPC) << "and then fails";
    // The position now sits at 8192, so even a single byte has no room.
    EXPECT_EQ(volume.Write(buffer.data(), 1).Bytes, 0u);

    // Reading at the end is not an error: Ok() holds with zero bytes, as it would for a device.
    const auto atEnd = volume.Read(buffer.data(), buffer.size());
    EXPECT_TRUE(atEnd.Ok());
    EXPECT_EQ(atEnd.Bytes, 0u) << "a read at the end returns 0 bytes";
    ASSERT_EQ(volume.Seek(100000, SEEK_SET), 100000);
    EXPECT_EQ(volume.Read(buffer.data(), buffer.size()).Bytes, 0u) << "and past it too";
    // The overrun did not grow the backing image beyond the declared 8192 bytes.
    EXPECT_EQ(ReadFileBytes(dir / "card.img").size(), 8192u);
}

TEST(VirtualVolume, ReadsZerosWhereNothingWasWrittenAndGrowsOnlyByWriting)
{
    TTempDir dir;
    // 1G is 1 << 30 bytes, and no image file exists yet when the volume is opened.
    TScopedEnv drives("DRIVEWRIGHT_DRIVES", "E=" + (dir / "card.img") + ",size=1G");
    std::vector<uint8_t> buffer(4096, 0xAB);
    {
        auto volume = OpenVolume('E', TAccess::acRead);
        EXPECT_EQ(volume.Size(), int64_t{1} << 30);
        // 512 << 20 is the middle of the volume, far past any stored byte. The buffer starts as
        // 0xAB, so any zeros must come from the read.
        const auto read = volume.ReadAt(buffer.data(), buffer.size(), 512 << 20);
        EXPECT_TRUE(read.Ok());
        EXPECT_EQ(read.Bytes, buffer.size());
        EXPECT_EQ(buffer, std::vector<uint8_t>(4096, 0));
    }
    // The inner block has already closed the read-only volume before this check.
    EXPECT_FALSE(FileExists(dir / "card.img")) << "reading a volume creates nothing";

    auto volume = OpenVolume('E', TAccess::acReadWrite);
    buffer.assign(4096, 0xCD);
    ASSERT_TRUE(volume.WriteAt(buffer.data(), buffer.size(), 8192).Ok());
    // Writing 4096 bytes at 8192 stretches the image to 12288 bytes and no further.
    EXPECT_EQ(ReadFileBytes(dir / "card.img").size(), 8192u + 4096u) << "only as far as written";
    // 1 << 20 lies past the 12288 stored bytes, yet still inside the 1 GiB volume.
    ASSERT_TRUE(volume.ReadAt(buffer.data(), buffer.size(), 1 << 20).Ok());
    EXPECT_EQ(buffer, std::vector<uint8_t>(4096, 0)) << "past the file's end: zeros";
}

TEST(VirtualVolume, CreateAlwaysIsRefusedAndNothingIsTruncated)
{
    TTempDir dir;
    WriteFileBytes(dir / "card.img", PatternBytes(4096));
    TScopedEnv drives("DRIVEWRIGHT_DRIVES", "E=" + (dir / "card.img"));
    try {
        // The open is expected to throw EOSError. The pattern check below proves the refused open
        // left all 4096 bytes as they were.
        OpenVolume('E', TAccess::acReadWrite, TDisposition::dpCreateAlways);
        FAIL() << "create always must fail on a volume";
    } catch (const platform::EOSError&) {
    }
    EXPECT_EQ(ReadFileBytes(dir / "card.img"), PatternBytes(4096));
}

TEST(VirtualVolume, CounterfeitWrapsBeyondRealCapacity)
{
    TTempDir dir;
    // The volume claims 16K but stores 4K. With wrap, offsets 0, 4096, 8192 and 12288 all fall on
    // stored offset 0.
    TScopedEnv drives("DRIVEWRIGHT_DRIVES", "F=" + (dir / "fake.img") + ",size=16K,real=4K,fake=wrap");
    auto volume = OpenVolume('F', TAccess::acReadWrite);
    EXPECT_EQ(volume.Size(), 16384) << "a fake claims its full size";
    // Each block is filled with its number plus one, so the last one written carries 4.
    for (uint8_t block = 0; block < 4; ++block) {
        std::vector<uint8_t> data(4096, block + 1);
        ASSERT_EQ(volume.Write(data.data(), data.size()).Bytes, 4096u);
    }
    // Every block landed on the same stored 4 KiB: the last write wins everywhere.
    std::vector<uint8_t> back(16384);
    // Rewind, since the four sequential writes left the position at 16384.
    volume.Seek(0, SEEK_SET);
    ASSERT_EQ(volume.Read(back.data(), back.size()).Bytes, 16384u);
    EXPECT_EQ(back, std::vector<uint8_t>(16384, 4));
    EXPECT_EQ(ReadFileBytes(dir / "fake.img").size(), 4096u) << "only real= bytes are stored";

    // A transfer straddling the real capacity splits exactly there.
    std::vector<uint8_t> straddle = PatternBytes(200);
    // Starting at 4096 - 100 = 3996, the first 100 bytes fill stored offsets 3996 to 4095, and the
    // other 100 wrap to offsets 0 to 99.
    ASSERT_EQ(volume.WriteAt(straddle.data(), straddle.size(), 4096 - 100).Bytes, 200u);
    std::vector<uint8_t> stored = ReadFileBytes(dir / "fake.img");
    EXPECT_TRUE(std::equal(straddle.begin(), straddle.begin() + 100, stored.begin() + 3996));
    EXPECT_TRUE(std::equal(straddle.begin() + 100, straddle.end(), stored.begin()));
}

TEST(VirtualVolume, CounterfeitZerosDropsWritesBeyondRealCapacity)
{
    TTempDir dir;
    // real=3000 is not a multiple of 512, so the cut falls in the middle of a block.
    TScopedEnv drives("DRIVEWRIGHT_DRIVES", "F=" + (dir / "fake.img") + ",size=8K,real=3000,fake=zeros");
    auto volume = OpenVolume('F', TAccess::acReadWrite);
    const auto data = PatternBytes(8192);
    ASSERT_EQ(volume.Write(data.data(), data.size()).Bytes, 8192u) << "the fake accepts every write";
    // Prefilling with 0xEE proves that the zeros beyond byte 3000 were read from the volume, not
    // left over in the buffer.
    std::vector<uint8_t> back(8192, 0xEE);
    ASSERT_EQ(volume.ReadAt(back.data(), back.size(), 0).Bytes, 8192u);
    EXPECT_TRUE(std::equal(back.begin(), back.begin() + 3000, data.begin()));
    EXPECT_EQ(std::vector<uint8_t>(back.begin() + 3000, back.end()), std::vector<uint8_t>(8192 - 3000, 0));
}

} // namespace
