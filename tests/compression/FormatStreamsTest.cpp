// Guards the xz, zstd and bzip2 readers and the signatures that choose them.
// A reader that stops at the first stream of a multi-stream file restores a
// fraction of a card and calls it done; one that misses a cut or corrupt
// image writes garbage without a word; a signature that fires on a raw image
// would decompress what must be written as it is. Images come from the
// standard tools and are read also one byte per read, so every buffer
// refill is exercised.
#include "FormatFixtures.h"

#include "compression/DecompressionStream.h"

#include <gtest/gtest.h>

#include <algorithm>

using namespace testsupport;
using namespace gzfixture;

namespace {

// An image in memory that hands out at most Most bytes per read, like a pipe.
class TMemoryStream : public TStream {
public:
    TMemoryStream(TBytes bytes, size_t most) : FBytes(std::move(bytes)), FMost(most) {}
    size_t Read(void* buffer, size_t count) override
    {
        const size_t n = std::min({count, FMost, FBytes.size() - FPosition});
        std::copy_n(FBytes.begin() + static_cast<std::ptrdiff_t>(FPosition), n, static_cast<uint8_t*>(buffer));
        FPosition += n;
        return n;
    }
    size_t Write(const void*, size_t) override { return 0; }
    int64_t Seek(int64_t offset, TSeekOrigin origin) override
    {
        if (origin != soCurrent || offset != 0)
            return -1;
        return static_cast<int64_t>(FPosition);
    }

private:
    TBytes FBytes;
    size_t FMost;
    size_t FPosition = 0;
};

TCompressionFormat FormatNamed(const std::string& name)
{
    for (TCompressionFormat format : {cfXz, cfZstd, cfBzip2})
        if (CompressionFormatName(format) == name)
            return format;
    return cfNone;
}

// Everything the reader of format gives for image, in reads of chunk bytes
// from a source that hands out most bytes per read, and Close() checked.
TBytes ReadThrough(TCompressionFormat format, const TBytes& image, size_t most, size_t chunk = 4096)
{
    TMemoryStream source(image, most);
    const auto reader = NewDecoder(format, source);
    TBytes out, buffer(chunk);
    for (size_t n; (n = reader->Read(buffer.data(), buffer.size())) > 0;)
        out.insert(out.end(), buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(n));
    reader->Close();
    return out;
}

// --- Signatures ----------------------------------------------------------------

TEST(CompressionSignatures, NameOnlyTheFormatsWhoseSignatureIsWhole)
{
    const TBytes bzBlock = {'B', 'Z', 'h', '9', 0x31, 0x41, 0x59, 0x26, 0x53, 0x59};
    const TBytes bzEnd = {'B', 'Z', 'h', '1', 0x17, 0x72, 0x45, 0x38, 0x50, 0x90};
    const struct {
        const char* Name;
        TBytes First;
        TCompressionFormat Expected;
    } cases[] = {
        {"gzip, deflate", {0x1F, 0x8B, 0x08, 0x00}, cfGzip},
        {"gzip magic, other method", {0x1F, 0x8B, 0x07, 0x00}, cfNone},
        {"xz", {0xFD, '7', 'z', 'X', 'Z', 0x00, 0x00}, cfXz},
        {"xz cut", {0xFD, '7', 'z', 'X', 'Z'}, cfNone},
        {"zstd", {0x28, 0xB5, 0x2F, 0xFD}, cfZstd},
        {"skippable zstd frame", {0x5E, 0x2A, 0x4D, 0x18, 0x04}, cfZstd},
        {"bzip2 block", bzBlock, cfBzip2},
        {"bzip2 of nothing", bzEnd, cfBzip2},
        {"bzip2 header alone", {'B', 'Z', 'h', '5'}, cfBzip2},
        {"BZh text", {'B', 'Z', 'h', '9', ' ', 'i', 's', ' ', 'a', ' '}, cfNone},
        {"BZh0", {'B', 'Z', 'h', '0', 0x31, 0x41, 0x59, 0x26, 0x53, 0x59}, cfNone},
        {"zlib is never named", {0x78, 0x9C, 0x01, 0x02}, cfNone},
        {"FAT boot sector", {0xEB, 0x3C, 0x90, 'M', 'S', 'D', 'O', 'S'}, cfNone},
        {"nothing", {}, cfNone},
    };
    for (const auto& c : cases)
        EXPECT_EQ(CompressedFormatOf(c.First.data(), c.First.size()), c.Expected) << c.Name;
}

TEST(CompressionSignatures, EveryToolImageIsNamedByItsFormat)
{
    for (const auto& c : ToolImages()) {
        const TBytes image = ToolImageBytes(c);
        EXPECT_EQ(CompressedFormatOf(image.data(), image.size()), FormatNamed(c.Format)) << c.Name;
    }
    for (const std::string command : {"gzip -c", "gzip -c -9 -n", "pigz -c", "pigz -c -p 2 -b 128"}) {
        const TBytes image = ToolOutput(command, MixedBytes(1000));
        EXPECT_EQ(CompressedFormatOf(image.data(), image.size()), cfGzip) << command;
    }
}

// --- Reading -------------------------------------------------------------------

class ToolImageReading : public ::testing::TestWithParam<TToolImage> {};

TEST_P(ToolImageReading, GivesBackTheDataOfEveryStreamWhateverTheReads)
{
    const auto& c = GetParam();
    TBytes expected;
    const TBytes image = ToolImageBytes(c, &expected);
    const TCompressionFormat format = FormatNamed(c.Format);
    EXPECT_EQ(ReadThrough(format, image, 1 << 20, 65536), expected);
    EXPECT_EQ(ReadThrough(format, image, 1, 4096), expected) << "one byte per read from the source";
    EXPECT_EQ(ReadThrough(format, image, 977, 1), expected) << "one byte per read of the data";
}

// Every cut that leaves some data out is reported when the reader is closed
// (or earlier); none passes.
TEST_P(ToolImageReading, ACutImageNeverPasses)
{
    const auto& c = GetParam();
    const TBytes image = ToolImageBytes(c);
    const TCompressionFormat format = FormatNamed(c.Format);
    const std::string cut = "Unexpected end of " + std::string(c.Format) + " data";
    const std::string corrupt = "Corrupt " + std::string(c.Format) + " data";
    for (size_t keep : {size_t(4), size_t(12), image.size() / 3, image.size() / 2, image.size() - 5, image.size() - 1}) {
        if (keep >= image.size())
            continue;
        const TBytes part(image.begin(), image.begin() + static_cast<std::ptrdiff_t>(keep));
        const std::string error = MessageOf([&] { ReadThrough(format, part, 1000); });
        EXPECT_TRUE(error == cut || error == corrupt) << c.Name << " cut to " << keep << ": " << error;
    }
}

INSTANTIATE_TEST_SUITE_P(Tools, ToolImageReading, ::testing::ValuesIn(ToolImages()),
                         [](const auto& info) { return std::string(info.param.Name); });

// An empty frame's header can change and stay valid, so only images with
// data are corrupted.
class CorruptToolImage : public ::testing::TestWithParam<TToolImage> {};

TEST_P(CorruptToolImage, NeverPasses)
{
    const auto& c = GetParam();
    TBytes image = ToolImageBytes(c);
    const TCompressionFormat format = FormatNamed(c.Format);
    for (size_t at : {image.size() / 3, image.size() / 2, image.size() - 6}) {
        TBytes bad = image;
        bad[at] ^= 0x10;
        std::string detail;
        const std::string error = MessageOf([&] {
            try {
                ReadThrough(format, bad, 1 << 20);
            } catch (const EKivError& e) {
                detail = e.Detail();
                throw;
            }
        });
        EXPECT_EQ(error, "Corrupt " + std::string(c.Format) + " data") << c.Name << " flipped at " << at;
        EXPECT_EQ(detail.rfind(std::string(c.Format) + ": ", 0), 0u) << "the library's reason: " << detail;
    }
}

INSTANTIATE_TEST_SUITE_P(Tools, CorruptToolImage, ::testing::ValuesIn(ToolImagesWithData()),
                         [](const auto& info) { return std::string(info.param.Name); });

// What follows the data: zeros (xz's stream padding among them) pass
// without a word, other bytes are ignored and counted, and input that ends
// inside the next stream's signature is a cut image. Also read one byte at
// a time from the source, so a signature split across reads is seen whole.
TEST(FormatReaders, BytesAfterTheData)
{
    const TBytes data = MixedBytes(50000);
    // Longer than any stream header, so no reader can take it for a cut one.
    const TBytes junk(16, 'j');
    const auto with = [](TBytes image, const TBytes& tail) {
        image.insert(image.end(), tail.begin(), tail.end());
        return image;
    };
    const struct {
        TCompressionFormat Format;
        const char* Command;
    } formats[] = {{cfXz, "xz -c"}, {cfZstd, "zstd -q -c"}, {cfBzip2, "bzip2 -c"}};
    for (const auto& f : formats) {
        const TBytes image = ToolOutput(f.Command, data);
        for (const size_t most : {size_t(1) << 20, size_t(1)}) {
            SCOPED_TRACE(std::string(f.Command) + " most " + std::to_string(most));
            const auto read = [&](const TBytes& tail, uint64_t& ignored) {
                TMemoryStream source(with(image, tail), most);
                const auto reader = NewDecoder(f.Format, source);
                TBytes out(data.size() + 1);
                size_t got = 0;
                for (size_t n; (n = reader->Read(out.data() + got, out.size() - got)) > 0;)
                    got += n;
                reader->Close();
                ignored = reader->IgnoredBytes();
                out.resize(got);
                return out;
            };
            uint64_t ignored = 99;
            EXPECT_EQ(read(TBytes(8, 0), ignored), data);
            EXPECT_EQ(ignored, 0u);
            EXPECT_EQ(read(junk, ignored), data);
            EXPECT_EQ(ignored, junk.size());
            EXPECT_EQ(read(with(TBytes(3, 0), junk), ignored), data) << "zeros, then other bytes";
            EXPECT_EQ(ignored, junk.size() + 3);
            EXPECT_EQ(MessageOf([&] { read(TBytes(image.begin(), image.begin() + 2), ignored); }),
                      "Unexpected end of " + CompressionFormatName(f.Format) + " data");
        }
    }

    // A skippable frame before the data, as pzstd writes one.
    TBytes skippable = {0x50, 0x2A, 0x4D, 0x18, 4, 0, 0, 0, 1, 2, 3, 4};
    EXPECT_EQ(ReadThrough(cfZstd, with(skippable, ToolOutput("zstd -q -c", data)), 7), data);
}

} // namespace
