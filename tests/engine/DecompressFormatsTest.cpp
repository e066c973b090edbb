// The decompressing copy with images of every format the standard tools
// make, from files and from pipes: the format must be told by the first
// bytes alone (a pipe cannot be read twice), every stream must be read, and
// a cut or corrupt image must end in its message with what was written kept,
// never in success. Also the restore's own copy: an image opened first, a
// raw image passed through unchanged, and every block handed on as written.
#include "compression/FormatFixtures.h"

#include "engine/CopyCompressedData.h"
#include "engine/ImageSource.h"

#include <gtest/gtest.h>

#include <csignal>
#include <fcntl.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

using namespace testsupport;
using namespace gzfixture;

namespace {

// Feeds bytes into a FIFO in pieces, as a slow pipe would.
class TFifoWriter {
public:
    TFifoWriter(const std::string& fifo, const TBytes& bytes)
    {
        ::mkfifo(fifo.c_str(), 0600);
        ::signal(SIGPIPE, SIG_IGN);
        FThread = std::thread([fifo, bytes] {
            const int fd = ::open(fifo.c_str(), O_WRONLY);
            for (size_t at = 0; at < bytes.size(); at += 3000)
                (void)!::write(fd, bytes.data() + at, std::min<size_t>(3000, bytes.size() - at));
            ::close(fd);
        });
    }
    ~TFifoWriter() { FThread.join(); }

private:
    std::thread FThread;
};

class FormatImages : public ::testing::TestWithParam<TToolImage> {};

TEST_P(FormatImages, DecompressFromAFileAndAPipeInBlocksOfTheBufferSize)
{
    TTempDir dir;
    TBytes expected;
    const TBytes image = ToolImageBytes(GetParam(), &expected);
    WriteFileBytes(dir / "card.img.x", image);
    WriteFileBytes(dir / "out", PatternBytes(400000, 2)); // emptied first

    TRecorder recorder;
    ASSERT_TRUE(CopyCompressedData(dir / "card.img.x", dir / "out", false, clDefault, 0, "", -1, 65536,
                                   recorder.Callback()));
    EXPECT_EQ(ReadFileBytes(dir / "out"), expected);
    std::vector<int64_t> calls{0};
    for (int64_t at = 0; at < static_cast<int64_t>(expected.size()); at += 65536)
        calls.push_back(std::min<int64_t>(at + 65536, static_cast<int64_t>(expected.size())));
    EXPECT_EQ(recorder.Calls, calls);

    TFifoWriter writer(dir / "fifo", image);
    ASSERT_TRUE(CopyCompressedData(dir / "fifo", dir / "piped", false, clDefault, 0, "", -1, 4096, nullptr));
    EXPECT_EQ(ReadFileBytes(dir / "piped"), expected);
}

INSTANTIATE_TEST_SUITE_P(Tools, FormatImages, ::testing::ValuesIn(ToolImages()),
                         [](const auto& info) { return std::string(info.param.Name); });

// Cut and corrupt images fail with their format's message; what was
// written before the fault stays. (Data decoded from a corrupt block goes
// out before the block's check fails, as with gzip: only a cut image leaves
// a true prefix.)
class FaultyFormatImages : public ::testing::TestWithParam<TToolImage> {};

TEST_P(FaultyFormatImages, FailKeepingWhatWasWritten)
{
    const auto& c = GetParam();
    TTempDir dir;
    TBytes expected;
    const TBytes image = ToolImageBytes(c, &expected);
    TBytes cut(image.begin(), image.begin() + static_cast<std::ptrdiff_t>(image.size() * 2 / 3));
    TBytes corrupt = image;
    corrupt[image.size() * 2 / 3] ^= 0x04;
    const std::string format = c.Format;
    for (const auto& [bad, message] : {std::pair{cut, "Unexpected end of " + format + " data"},
                                       std::pair{corrupt, "Corrupt " + format + " data"}}) {
        WriteFileBytes(dir / "bad", bad);
        EXPECT_EQ(MessageOf([&] { CopyCompressedData(dir / "bad", dir / "out", false, clDefault, 0, "", -1, 4096, nullptr); }),
                  message);
        const TBytes written = ReadFileBytes(dir / "out");
        EXPECT_LT(written.size(), expected.size()) << message;
        if (message.rfind("Unexpected", 0) == 0) {
            EXPECT_EQ(written, TBytes(expected.begin(), expected.begin() + static_cast<std::ptrdiff_t>(written.size())));
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Tools, FaultyFormatImages, ::testing::ValuesIn(ToolImagesWithData()),
                         [](const auto& info) { return std::string(info.param.Name); });

// --- The restore's copy ----------------------------------------------------------

struct TRestoreCopy {
    TBytes Written;  // what the destination holds afterwards
    TBytes Tapped;   // what was handed on as written
    std::string Error;
    TCompressionFormat Content = cfNone;
};

TRestoreCopy RestoreCopy(const std::string& image, const std::string& destination, bool decompress)
{
    TRestoreCopy result;
    result.Error = MessageOf([&] {
        TImageSource source(image);
        result.Content = source.Content();
        CopyImageData(source, destination, decompress, 1 << 20, nullptr, nullptr,
                      [&](const char* bytes, size_t count) { result.Tapped.insert(result.Tapped.end(), bytes, bytes + count); });
    });
    result.Written = ReadFileBytes(destination);
    return result;
}

TEST(RestoreCopy, TellsTheContentAndWritesDecompressedOrAsItIs)
{
    TTempDir dir;
    const TBytes data = MixedBytes(2500000);
    const TBytes xz = ToolOutput("xz -c -1", data);
    WriteFileBytes(dir / "card.bin", xz);
    for (bool decompress : {true, false}) {
        const auto copy = RestoreCopy(dir / "card.bin", dir / "out", decompress);
        EXPECT_EQ(copy.Error, "");
        EXPECT_EQ(copy.Content, cfXz);
        EXPECT_EQ(copy.Written, decompress ? data : xz);
        EXPECT_EQ(copy.Tapped, copy.Written);
    }

    // From a pipe: the first bytes, read to tell the content, are not lost.
    for (const TBytes& image : {xz, data}) {
        TFifoWriter writer(dir / ("fifo" + std::to_string(image.size())), image);
        const auto copy = RestoreCopy(dir / ("fifo" + std::to_string(image.size())), dir / "piped", false);
        EXPECT_EQ(copy.Error, "");
        EXPECT_EQ(copy.Content, image == xz ? cfXz : cfNone);
        EXPECT_EQ(copy.Written, image);
    }
}

// What follows the last complete member or stream. `(gzip -c a; gzip -c b |
// head -c 1)` was restored as complete with only a's data on the card,
// although gzip -t calls it cut: input that ends inside the format's own
// signature is a cut image, also a few bytes past the signature. Zeros
// after the data are padding and pass without a word; any other bytes are
// ignored, and the restore says how many.
struct TTrailFormat {
    const char* Name;
    std::string Command;
    size_t SignatureBytes;
    std::string CutMessage;
    std::string FormatName;
};

void PrintTo(const TTrailFormat& c, std::ostream* os)
{
    *os << c.Name;
}

class TrailingBytes : public ::testing::TestWithParam<TTrailFormat> {};

TEST_P(TrailingBytes, CutIntoTheNextMemberFailsOtherBytesAreIgnoredAndCounted)
{
    const auto& c = GetParam();
    TTempDir dir;
    const TBytes first = MixedBytes(150000, 1);
    const TBytes firstImage = ToolOutput(c.Command, first);
    const TBytes secondImage = ToolOutput(c.Command, MixedBytes(150000, 2));
    const auto restore = [&](const TBytes& tail) {
        TBytes image = firstImage;
        image.insert(image.end(), tail.begin(), tail.end());
        WriteFileBytes(dir / "card.img.x", image);
        struct {
            std::string Error;
            TBytes Written;
            std::string Notice;
        } copy;
        copy.Error = MessageOf([&] {
            TImageSource source(dir / "card.img.x");
            CopyImageData(source, dir / "out", true, 1 << 20, nullptr, nullptr, nullptr);
            copy.Notice = source.Notice();
        });
        copy.Written = ReadFileBytes(dir / "out");
        return copy;
    };

    for (size_t cut = 1; cut < c.SignatureBytes + 3; ++cut) {
        SCOPED_TRACE(cut);
        const auto copy = restore(TBytes(secondImage.begin(), secondImage.begin() + static_cast<std::ptrdiff_t>(cut)));
        EXPECT_EQ(copy.Error, c.CutMessage);
        EXPECT_EQ(copy.Written, first) << "what came before the cut stays written";
    }
    for (const TBytes& zeros : {TBytes(1, 0), TBytes(7, 0), TBytes(100000, 0)}) {
        const auto copy = restore(zeros);
        EXPECT_EQ(copy.Error, "") << zeros.size() << " zeros";
        EXPECT_EQ(copy.Written, first);
        EXPECT_EQ(copy.Notice, "") << "zeros pass without a word";
    }
    TBytes junk(70000, 0);
    junk.back() = 0x01; // zeros, then one byte that is none
    for (const TBytes& tail : {TBytes{0x01}, TBytes{'j', 'u', 'n', 'k', 0, 1, 2, 3, 4, 5, 6, 7, 8}, junk}) {
        const auto copy = restore(tail);
        EXPECT_EQ(copy.Error, "");
        EXPECT_EQ(copy.Written, first);
        EXPECT_EQ(copy.Notice,
                  std::to_string(tail.size()) + (tail.size() == 1 ? " byte" : " bytes") + " after the end of the " +
                      c.FormatName + " data " + (tail.size() == 1 ? "was" : "were") + " ignored.");
    }
}

INSTANTIATE_TEST_SUITE_P(
    Formats, TrailingBytes,
    ::testing::Values(TTrailFormat{"Gzip", "gzip -c", 2, "Stream error", "gzip"},
                      TTrailFormat{"Bzip2", "bzip2 -c", 4, "Unexpected end of bzip2 data", "bzip2"},
                      TTrailFormat{"Xz", "xz -c", 6, "Unexpected end of xz data", "xz"},
                      TTrailFormat{"Zstd", "zstd -q -c", 4, "Unexpected end of zstd data", "zstd"}),
    [](const auto& info) { return std::string(info.param.Name); });

// An image that cannot be decompressed fails before the drive is opened, so
// a volume busy elsewhere, or a device to be unmounted, is never touched.
TEST(RestoreCopy, AnImageThatCannotBeDecompressedNeverOpensTheDrive)
{
    TTempDir dir;
    WriteFileBytes(dir / "empty", {});
    WriteFileBytes(dir / "bad.gz", {0x1F, 0x8B, 0x09, 0x00});
    for (const std::string image : {"empty", "bad.gz"}) {
        const auto copy = RestoreCopy(dir / image, dir / "never", true);
        EXPECT_FALSE(copy.Error.empty()) << image;
        EXPECT_FALSE(FileExists(dir / "never")) << image;
    }
}

} // namespace
