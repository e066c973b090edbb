// A gzip member deflated on several cores, or by ISA-L at "Fastest", must
// still be one ordinary member that gzip, pigz and our own reader take, byte
// for byte, at every size around the chunk and buffer boundaries; it must
// stay about as small as zlib's deflate run; and a member whose writing
// fails or stops must never end up looking complete.
#include "GzipFixtures.h"

#include "compression/FastGzip.h"
#include "compression/ParallelGzip.h"
#include "engine/CopyCompressedData.h"

#include <gtest/gtest.h>

using namespace testsupport;
using namespace gzfixture;

namespace {

constexpr size_t kChunk = TParallelGzipWriter::kChunkBytes;

template <class TWriter>
void WriteMember(TWriter& writer, const TBytes& data, size_t step)
{
    for (size_t at = 0; at < data.size(); at += step)
        writer.Write(data.data() + at, std::min(step, data.size() - at));
    writer.Close();
}

TBytes Compress(const TBytes& data, TCompressionLevel level, size_t step, const std::string& path)
{
    {
        TFileStream dest(OpenWrite(path));
        TParallelGzipWriter writer(dest, "card.img", 0.0, level, 2);
        WriteMember(writer, data, step);
    }
    return ReadFileBytes(path);
}

TBytes CompressFast(const TBytes& data, size_t step, const std::string& path)
{
    {
        TFileStream dest(OpenWrite(path));
        TFastGzipWriter writer(dest, "card.img", 0.0);
        WriteMember(writer, data, step);
    }
    return ReadFileBytes(path);
}

void ExpectEveryReaderGets(const std::string& image, const TBytes& data)
{
    for (const std::string tool : {"gzip -dc", "pigz -dc"}) {
        std::string out;
        ASSERT_EQ(RunCommand(tool + " '" + image + "'", &out), 0) << tool;
        EXPECT_TRUE(TBytes(out.begin(), out.end()) == data) << tool;
    }
    const std::string back = image + ".back";
    ASSERT_TRUE(CopyCompressedData(image, back, false, clDefault, 0, "", -1, 4096, nullptr));
    EXPECT_TRUE(ReadFileBytes(back) == data);
}

class ParallelGzipSizes : public ::testing::TestWithParam<size_t> {};

TEST_P(ParallelGzipSizes, StandardToolsAndOurReaderGetTheBytesBack)
{
    TTempDir dir;
    const TBytes data = MixedBytes(GetParam(), 5);
    Compress(data, clDefault, 100000, dir / "img.gz");
    ExpectEveryReaderGets(dir / "img.gz", data);
    // ISA-L's output buffer is 256 KiB, the chunk size: the same boundaries.
    CompressFast(data, GetParam() < 1000 ? 1 : 100000, dir / "fast.gz");
    ExpectEveryReaderGets(dir / "fast.gz", data);
}

INSTANTIATE_TEST_SUITE_P(AroundChunkBoundaries, ParallelGzipSizes,
                         ::testing::Values(0, 1, kChunk - 1, kChunk, kChunk + 1, 3 * kChunk, 5 * kChunk + 7),
                         [](const auto& info) { return "Bytes" + std::to_string(info.param); });

TEST(ParallelGzip, StaysWithinOnePercentOfOneDeflateRun)
{
    TTempDir dir;
    const TBytes data = MixedBytes(40 * kChunk, 9);
    for (const auto& [level, zlevel] : {std::pair{clFastest, 1}, std::pair{clDefault, 6}}) {
        const TBytes image = Compress(data, level, 1 << 20, dir / "img.gz");
        const size_t single = Deflate(data, zlevel, -15, 9).size() + 18 + 9; // header with name, trailer
        EXPECT_LT(static_cast<double>(image.size()), 1.01 * static_cast<double>(single)) << zlevel;
    }
    const size_t zlibFastest = Deflate(data, 1, -15, 9).size() + 18 + 9;
    EXPECT_LT(static_cast<double>(CompressFast(data, 1 << 20, dir / "fast.gz").size()),
              1.01 * static_cast<double>(zlibFastest));
}

// The chunks do not depend on how the data was handed over, so the same
// data at the same level always makes the same member.
TEST(ParallelGzip, TheSameDataMakesTheSameMemberWhateverTheWriteSizes)
{
    TTempDir dir;
    const TBytes data = MixedBytes(3 * kChunk + 1234, 2);
    EXPECT_EQ(Compress(data, clFastest, 1, dir / "a.gz"), Compress(data, clFastest, 1 << 20, dir / "b.gz"));
}

TEST(ParallelGzip, AFullDestinationFailsAndLeavesNoTrailer)
{
    TTempDir dir;
    TScopedEnv drives("DRIVEWRIGHT_DRIVES", "E=" + (dir / "vol.img") + ",size=200000");
    const TBytes data = PatternBytes(4 * kChunk, 3); // incompressible: outgrows the volume
    TFileStream dest(platform::TFile::Open("\\\\.\\E:", platform::TAccess::acWrite, platform::shNone,
                                           platform::TDisposition::dpOpenExisting));
    TParallelGzipWriter writer(dest, "", 0.0, clFastest, 2);
    EXPECT_THROW(
        {
            writer.Write(data.data(), data.size());
            writer.Close();
        },
        EWriteError);
    EXPECT_THROW(writer.Close(), EWriteError) << "a broken member is never finished";
}

TEST(FastGzip, AFullDestinationFailsAndAnAbandonedMemberHasNoTrailer)
{
    TTempDir dir;
    {
        TScopedEnv drives("DRIVEWRIGHT_DRIVES", "E=" + (dir / "vol.img") + ",size=200000");
        const TBytes data = PatternBytes(4 * kChunk, 3);
        TFileStream dest(platform::TFile::Open("\\\\.\\E:", platform::TAccess::acWrite, platform::shNone,
                                               platform::TDisposition::dpOpenExisting));
        TFastGzipWriter writer(dest, "", 0.0);
        EXPECT_THROW(WriteMember(writer, data, data.size()), EWriteError);
        EXPECT_THROW(writer.Close(), EWriteError) << "a broken member is never finished";
    }
    {
        TFileStream dest(OpenWrite(dir / "cut.gz"));
        TFastGzipWriter writer(dest, "", 0.0);
        const TBytes data = MixedBytes(3 * kChunk, 4);
        writer.Write(data.data(), data.size());
        writer.Abandon();
        writer.Close();
    }
    EXPECT_NE(RunCommand("gzip -t '" + (dir / "cut.gz") + "' 2>/dev/null"), 0) << "no trailer after Abandon";
}

} // namespace
