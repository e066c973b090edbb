// Guards the compressed copy contract: which bytes go in, the callback
// sequence, limits, the gzip-then-zlib fallback, cancel and clean-up order,
// and that every bad image ends with its message while what was written
// stays. Images come from zlib and from the standard tools (gzip, pigz), and
// ours must be read by those tools: anything else strands a user's backup.
#include "compression/GzipFixtures.h"

#include "engine/CopyCompressedData.h"
#include "engine/ImageSource.h"
#include "engine/RunContext.h"
#include "support/ScriptedHost.h"

#include <gtest/gtest.h>

#include <ctime>
#include <csignal>
#include <fcntl.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

using namespace testsupport;
using namespace gzfixture;

namespace {

TBytes Slice(const TBytes& data, size_t from, size_t count)
{
    from = std::min(from, data.size());
    return TBytes(data.begin() + from, data.begin() + std::min(data.size(), from + count));
}

// --- Compressing -------------------------------------------------------------

struct TCompressCase {
    const char* Name;
    size_t SourceBytes;
    int64_t StartOffset, MaxBytes, BlockSize;
    std::vector<int64_t> ExpectedCalls;
    size_t ExpectedBytes; // of the source from StartOffset
};

void PrintTo(const TCompressCase& c, std::ostream* os)
{
    *os << c.Name;
}

class CompressCases : public ::testing::TestWithParam<TCompressCase> {};

TEST_P(CompressCases, WritesOneMemberOfTheRequestedRange)
{
    const auto& c = GetParam();
    TTempDir dir;
    const TBytes source = MixedBytes(c.SourceBytes);
    WriteFileBytes(dir / "src", source);
    WriteFileBytes(dir / "dst.gz", PatternBytes(200000, 5)); // longer than any member: must be emptied

    TRecorder recorder;
    EXPECT_TRUE(CopyCompressedData(dir / "src", dir / "dst.gz", true, clDefault, c.StartOffset, "card.img",
                                   c.MaxBytes, c.BlockSize, recorder.Callback()));
    EXPECT_EQ(recorder.Calls, c.ExpectedCalls);

    const TBytes image = ReadFileBytes(dir / "dst.gz");
    size_t consumed = 0;
    EXPECT_EQ(ReferenceInflate(image, &consumed), Slice(source, c.StartOffset, c.ExpectedBytes));
    EXPECT_EQ(consumed, image.size()) << "the member ends the file";
    ASSERT_GT(image.size(), 19u);
    EXPECT_EQ(image[3], 0x08) << "FNAME only";
    EXPECT_EQ(std::string(image.begin() + 10, image.begin() + 18), "card.img");
    // MTIME holds the local wall-clock time.
    const time_t now = time(nullptr);
    tm local{};
    localtime_r(&now, &local);
    EXPECT_NEAR(static_cast<double>(GetLE32(image, 4)), static_cast<double>(now + local.tm_gmtoff), 5.0);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CompressCases,
    ::testing::Values(
        TCompressCase{"WholeSourceInBlocks", 10000, 0, -1, 4096, {0, 4096, 8192, 10000}, 10000},
        TCompressCase{"NegativeLimitRunsFromOffsetToTheEnd", 10000, 3000, -1, 4096, {0, 4096, 7000}, 7000},
        TCompressCase{"LimitCutsTheLastBlock", 10000, 100, 5000, 4096, {0, 4096, 5000}, 5000},
        TCompressCase{"LimitBelowOneBlock", 10000, 0, 100, 4096, {0, 100}, 100},
        TCompressCase{"LimitZeroReadsOneBlockWritesNothing", 10000, 0, 0, 4096, {0, 0}, 0},
        TCompressCase{"OffsetPastTheEnd", 1000, 5000, -1, 4096, {0}, 0},
        TCompressCase{"EmptySource", 0, 0, -1, 4096, {0}, 0}),
    [](const auto& info) { return std::string(info.param.Name); });

TEST(CopyCompressed, NegativeOffsetIsRefused)
{
    TTempDir dir;
    WriteFileBytes(dir / "src", PatternBytes(1000));
    EXPECT_EQ(MessageOf([&] { CopyCompressedData(dir / "src", dir / "dst", true, clDefault, -5, "x", -1, 4096, nullptr); }),
              "Can't open destination");
}

// --- Decompressing -----------------------------------------------------------

TBytes Data()
{
    return MixedBytes(20000);
}

TBytes GoodImage()
{
    TMember m;
    m.Data = Data();
    return MemberOf(m);
}

struct TDecompressCase {
    const char* Name;
    TBytes Source;
    int64_t MaxBytes;
    std::vector<int64_t> ExpectedCalls; // empty: not checked
    TBytes Expected;                    // what Destination holds afterwards
    std::string Error;                  // "trailer": "Stream error" or "Data error"
    bool PrefixOnly = false;            // Destination holds a non-empty prefix of Expected
};

void PrintTo(const TDecompressCase& c, std::ostream* os)
{
    *os << c.Name;
}

std::vector<TDecompressCase> DecompressCaseTable()
{
    const TBytes good = GoodImage();
    TBytes badCrc = good;
    badCrc[good.size() - 8] ^= 0x40;
    // The first 13,288 bytes end with a full flush; the block after it has
    // the reserved type 3, so inflate fails once it gets there, having
    // delivered a part of the good data (how much depends on how far ahead
    // the inflater decodes).
    const TBytes data = Data();
    z_stream z{};
    deflateInit2(&z, 6, Z_DEFLATED, -15, 9, Z_DEFAULT_STRATEGY);
    TBytes body(65536);
    z.next_out = body.data();
    z.avail_out = static_cast<uInt>(body.size());
    z.next_in = const_cast<Bytef*>(data.data());
    z.avail_in = 13288;
    deflate(&z, Z_FULL_FLUSH);
    body.resize(z.total_out);
    deflateEnd(&z);
    TBytes badDeflate = HeaderOf(TMember{});
    badDeflate.insert(badDeflate.end(), body.begin(), body.end());
    badDeflate.push_back(0x07); // final block, type 3
    badDeflate.resize(badDeflate.size() + 200, 0x55);
    return {
        {"GzipIn4096ByteBlocks", good, -1, {0, 4096, 8192, 12288, 16384, 20000}, Data(), ""},
        {"TrailingBytesIgnored", Concat(good, TBytes(100, 0xEE)), -1, {}, Data(), ""},
        {"ZlibDataFallback", Deflate(Data(), 6, 15), -1, {0, 4096, 8192, 12288, 16384, 20000}, Data(), ""},
        // No bytes at all is no image, whatever the name says.
        {"EmptySource", {}, -1, {}, {}, "Stream error"},
        // gzip and pigz read every member and give the concatenation.
        {"EveryMemberInTurn", Concat(good, good), -1, {}, Concat(Data(), Data()), ""},
        {"BytesAfterTheLastMemberIgnored", Concat(Concat(good, good), TBytes{'x', 'y'}), -1, {}, Concat(Data(), Data()), ""},
        {"CutSecondMember", Concat(good, Slice(good, 0, 30)), -1, {}, Concat(Data(), Data()), "Stream error", true},
        {"NeitherGzipNorZlib", TBytes(5000, 'A'), -1, {0}, {}, "Data error"},
        {"LimitBelowTheDataFailsAtTheTrailer", good, 10000, {0, 4096, 8192, 10000}, Slice(Data(), 0, 10000), "trailer"},
        {"LimitZero", good, 0, {0, 0}, {}, "trailer"},
        {"CutInsideDeflateData", Slice(good, 0, good.size() / 2), -1, {}, Data(), "Stream error", true},
        {"CutInsideTrailer", Slice(good, 0, good.size() - 2), -1, {}, Data(), "Stream error"},
        {"WrongCrc", badCrc, -1, {}, Data(), "Data error"},
        {"CorruptDeflateData", badDeflate, -1, {}, Slice(Data(), 0, 13288), "Data error", true},
        {"CutZlibData", Slice(Deflate(Data(), 6, 15), 0, 3000), -1, {}, Data(), "Stream error", true},
    };
}

class DecompressCases : public ::testing::TestWithParam<TDecompressCase> {};

TEST_P(DecompressCases, WritesTheDataOrItsMessageKeepingWhatWasWritten)
{
    const auto& c = GetParam();
    TTempDir dir;
    WriteFileBytes(dir / "src.gz", c.Source);
    WriteFileBytes(dir / "dst", PatternBytes(100000, 5)); // longer than the data: must be emptied

    TRecorder recorder;
    // The offset and the block size given are not used when decompressing.
    const std::string error = MessageOf([&] {
        CopyCompressedData(dir / "src.gz", dir / "dst", false, clMax, 5000, "unused", c.MaxBytes, 1 << 20,
                           recorder.Callback());
    });
    if (c.Error == "trailer")
        EXPECT_TRUE(error == "Stream error" || error == "Data error") << error;
    else
        EXPECT_EQ(error, c.Error);
    if (!c.ExpectedCalls.empty()) {
        EXPECT_EQ(recorder.Calls, c.ExpectedCalls);
    }
    const TBytes written = ReadFileBytes(dir / "dst");
    if (c.PrefixOnly) {
        EXPECT_GT(written.size(), 0u);
        EXPECT_LT(written.size(), c.Expected.size());
        EXPECT_EQ(written, Slice(c.Expected, 0, written.size()));
    } else {
        EXPECT_EQ(written, c.Expected);
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, DecompressCases, ::testing::ValuesIn(DecompressCaseTable()),
                         [](const auto& info) { return std::string(info.param.Name); });

// --- Pipes --------------------------------------------------------------------

// A pipe cannot seek: choosing gzip or zlib, reading a trailer and finding
// the next member must all work from what was read, or a piped image would
// be cut, lost or taken for empty.
struct TPipeCase {
    const char* Name;
    TBytes Source;
    TBytes Expected;
    std::string Error;
};

void PrintTo(const TPipeCase& c, std::ostream* os)
{
    *os << c.Name;
}

std::vector<TPipeCase> PipeCases()
{
    return {
        {"GzipMember", GoodImage(), Data(), ""},
        {"TwoMembers", Concat(GoodImage(), GoodImage()), Concat(Data(), Data()), ""},
        {"ZlibData", Deflate(Data(), 6, 15), Data(), ""},
        {"RandomBytes", PatternBytes(65536, 3), {}, "Data error"},
        {"Empty", {}, {}, "Stream error"},
    };
}

class PipedDecompression : public ::testing::TestWithParam<TPipeCase> {};

TEST_P(PipedDecompression, ReadsTheWholeStreamOrFails)
{
    const auto& c = GetParam();
    TTempDir dir;
    const std::string fifo = dir / "fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // A reader that stops early leaves the writer with a broken pipe, not a signal.
    ::signal(SIGPIPE, SIG_IGN);
    // The writer trickles, so the reader sees short reads as from a network.
    std::thread writer([&] {
        const int fd = ::open(fifo.c_str(), O_WRONLY);
        for (size_t at = 0; at < c.Source.size(); at += 1000)
            (void)!::write(fd, c.Source.data() + at, std::min<size_t>(1000, c.Source.size() - at));
        ::close(fd);
    });
    const std::string error = MessageOf(
        [&] { CopyCompressedData(fifo, dir / "dst", false, clDefault, 0, "", -1, 4096, nullptr); });
    writer.join();
    EXPECT_EQ(error, c.Error);
    EXPECT_EQ(ReadFileBytes(dir / "dst"), c.Expected);
}

INSTANTIATE_TEST_SUITE_P(Cases, PipedDecompression, ::testing::ValuesIn(PipeCases()),
                         [](const auto& info) { return std::string(info.param.Name); });

// --- Cancel, opens and clean-up --------------------------------------------------

// A member whose data is not all there must not look complete: no trailer
// is written, so gzip -t and our own reader call the image cut.
TEST(CopyCompressed, CancelledCompressionLeavesACutMember)
{
    TTempDir dir;
    const TBytes source = MixedBytes(50000);
    WriteFileBytes(dir / "src", source);
    TRecorder recorder;
    recorder.CancelAtCall = 2; // after the second block
    EXPECT_EQ(MessageOf([&] {
                  CopyCompressedData(dir / "src", dir / "dst.gz", true, clFastest, 0, "img", -1, 8192, recorder.Callback());
              }),
              "User cancelled operation.");
    EXPECT_EQ(recorder.Calls, (std::vector<int64_t>{0, 8192, 16384}));
    EXPECT_NE(testsupport::RunCommand("gzip -t '" + (dir / "dst.gz") + "' 2>/dev/null"), 0);
    EXPECT_EQ(MessageOf([&] { CopyCompressedData(dir / "dst.gz", dir / "back", false, clDefault, 0, "", -1, 4096, nullptr); }),
              "Stream error");
}

// The trailer check fails once reading stopped early; the user must still
// hear that they cancelled, and keep what was written.
TEST(CopyCompressed, CancelledDecompressionReportsTheCancel)
{
    TTempDir dir;
    WriteFileBytes(dir / "src.gz", GoodImage());
    for (int cancelAt : {0, 1}) {
        TRecorder recorder;
        recorder.CancelAtCall = cancelAt;
        EXPECT_EQ(MessageOf([&] {
                      CopyCompressedData(dir / "src.gz", dir / "dst", false, clDefault, 0, "", -1, 4096, recorder.Callback());
                  }),
                  "User cancelled operation.");
        // A cancel asked for in the first call takes effect after the first block.
        EXPECT_EQ(ReadFileBytes(dir / "dst"), Slice(Data(), 0, cancelAt == 0 ? 4096 : 4096)) << cancelAt;
        EXPECT_EQ(recorder.Calls.size(), 2u);
    }
}

// A restore's window counts the image read, as its maximum is the image's
// size: counted by what was written, it would pass its end long before the
// restore does.
TEST(CopyCompressed, ARestoreUnderARunShowsTheCompressedBytesRead)
{
    TTempDir dir;
    const TBytes data = MixedBytes(3 << 20);
    TMember member;
    member.Data = data;
    const TBytes image = MemberOf(member);
    WriteFileBytes(dir / "image.gz", image);
    TScriptedHost host;
    const auto window = host.CreateProgress();
    TRunContext run(host, window.get(), TProgressMeasure::pmSourceRead);
    TImageSource source(dir / "image.gz");
    EXPECT_EQ(CopyImageData(source, dir / "out", true, 1 << 20, run, nullptr), static_cast<int64_t>(data.size()));
    EXPECT_EQ(ReadFileBytes(dir / "out"), data);
    const auto& shown = host.Progress()[0]->Positions;
    ASSERT_GT(shown.size(), 2u);
    EXPECT_TRUE(std::is_sorted(shown.begin(), shown.end()));
    EXPECT_LE(shown.back(), static_cast<int64_t>(image.size()));
    EXPECT_GT(shown.back(), static_cast<int64_t>(image.size()) / 2);
}

TEST(CopyCompressed, OpenFailuresAndTheSourceIsHeldExclusively)
{
    TTempDir dir;
    WriteFileBytes(dir / "src", PatternBytes(100000));
    for (bool compress : {true, false}) {
        EXPECT_EQ(MessageOf([&] { CopyCompressedData(dir / "missing", dir / "dst", compress, clDefault, 0, "", -1, 4096, nullptr); }),
                  "Can't open source");
        EXPECT_FALSE(FileExists(dir / "dst"));
        EXPECT_EQ(MessageOf([&] {
                      CopyCompressedData(dir / "src", dir / "no/folder/dst", compress, clDefault, 0, "", -1, 4096, nullptr);
                  }),
                  "Can't open destination");
    }
    // The same file under another name: the source is held, so it is never emptied.
    for (bool compress : {true, false}) {
        EXPECT_EQ(MessageOf([&] {
                      CopyCompressedData(dir / "src", dir.Path() + "/./src", compress, clDefault, 0, "", -1, 4096, nullptr);
                  }),
                  "Can't open destination");
        EXPECT_EQ(ReadFileBytes(dir / "src"), PatternBytes(100000));
    }
    // Nobody else may open the source while the copy runs, and it is free again after.
    TRecorder recorder;
    std::vector<bool> sourceBusy;
    recorder.OnCall = [&] {
        try {
            OpenRead(dir / "src");
            sourceBusy.push_back(false);
        } catch (const std::exception&) {
            sourceBusy.push_back(true);
        }
    };
    EXPECT_NO_THROW(OpenRead(dir / "src")) << "the source stayed open after a failed copy";
    EXPECT_TRUE(CopyCompressedData(dir / "src", dir / "dst.gz", true, clDefault, 0, "", -1, 65536, recorder.Callback()));
    EXPECT_EQ(sourceBusy, std::vector<bool>(3, true));
}

// A volume smaller than the data: both directions stop with the write
// message, and the bytes that fitted stay. Volumes cannot be created or
// emptied, so this also takes the open-existing path.
TEST(CopyCompressed, DestinationVolumeTooSmall)
{
    TTempDir dir;
    TScopedEnv drives("DRIVEWRIGHT_DRIVES", "E=" + (dir / "vol.img") + ",size=64K");
    const TBytes random = PatternBytes(1 << 20);
    WriteFileBytes(dir / "random", random);
    EXPECT_EQ(MessageOf([&] { CopyCompressedData(dir / "random", "\\\\.\\E:", true, clDefault, 0, "x", -1, 65536, nullptr); }),
              "Unable to write data to output");
    EXPECT_EQ(Slice(ReadFileBytes(dir / "vol.img"), 0, 3), (TBytes{0x1F, 0x8B, 8}));

    TMember m;
    m.Data = random;
    WriteFileBytes(dir / "random.gz", MemberOf(m));
    EXPECT_EQ(MessageOf([&] { CopyCompressedData(dir / "random.gz", "\\\\.\\E:", false, clDefault, 0, "", -1, 4096, nullptr); }),
              "Unable to write data to output");
    EXPECT_EQ(ReadFileBytes(dir / "vol.img"), Slice(random, 0, 65536));
}

TEST(CopyCompressedVolumes, BackupAndRestoreOfALoopDevice)
{
    DW_REQUIRE_ROOT();
    TTempDir dir;
    const TBytes card = Concat(MixedBytes(3 << 20), TBytes(1 << 20, 0));
    WriteFileBytes(dir / "card.img", card);
    WriteFileBytes(dir / "blank.img", TBytes(card.size(), 0xFF));
    TLoopDevice source(dir / "card.img");
    TLoopDevice target(dir / "blank.img");

    // A negative limit is the size of the device.
    TRecorder backup;
    ASSERT_TRUE(CopyCompressedData(source.Device(), dir / "card.img.gz", true, clDefault, 0, "card.img", -1, 1 << 20,
                                   backup.Callback()));
    EXPECT_EQ(backup.Calls.back(), static_cast<int64_t>(card.size()));
    EXPECT_EQ(ReferenceInflate(ReadFileBytes(dir / "card.img.gz")), card);

    ASSERT_TRUE(CopyCompressedData(dir / "card.img.gz", target.Device(), false, clDefault, 0, "", -1, 1 << 20, nullptr));
    EXPECT_EQ(ReadFileBytes(dir / "blank.img"), card);
}

// --- The standard tools ------------------------------------------------------------

struct TToolCase {
    const char* Name;
    const char* Command; // %s: the input file; writes the image to stdout
};

class ImagesFromTools : public ::testing::TestWithParam<TToolCase> {};

TEST_P(ImagesFromTools, DecompressToTheSameBytes)
{
    TTempDir dir;
    const TBytes data = MixedBytes(1500000);
    WriteFileBytes(dir / "card.img", data);
    std::string command = GetParam().Command;
    command.replace(command.find("%s"), 2, "'" + (dir / "card.img") + "'");
    ASSERT_EQ(RunCommand(command + " > '" + (dir / "card.img.gz") + "'"), 0) << command;
    ASSERT_TRUE(CopyCompressedData(dir / "card.img.gz", dir / "restored.img", false, clDefault, 0, "", -1, 4096, nullptr));
    EXPECT_EQ(ReadFileBytes(dir / "restored.img"), data);
}

INSTANTIATE_TEST_SUITE_P(Tools, ImagesFromTools,
                         ::testing::Values(TToolCase{"Gzip", "gzip -c -n %s"}, TToolCase{"GzipWithName", "gzip -c -N %s"},
                                           TToolCase{"GzipFastest", "gzip -1 -c %s"}, TToolCase{"GzipBest", "gzip -9 -c %s"},
                                           TToolCase{"Pigz", "pigz -c %s"}, TToolCase{"PigzSingleThread", "pigz -p 1 -c %s"},
                                           TToolCase{"PigzZlib", "pigz -z -c %s"}),
                         [](const auto& info) { return std::string(info.param.Name); });

TEST(ImagesForTools, GzipAndPigzReadOurImages)
{
    TTempDir dir;
    const TBytes data = MixedBytes(1500000);
    WriteFileBytes(dir / "card.img", data);
    for (TCompressionLevel level : {clNone, clFastest, clDefault, clMax}) {
        SCOPED_TRACE(CompressionLevelName(level));
        ASSERT_TRUE(CopyCompressedData(dir / "card.img", dir / "card.img.gz", true, level, 0, "card.img", -1, 1 << 20, nullptr));
        for (const std::string tool : {"gzip", "pigz"}) {
            EXPECT_EQ(RunCommand(tool + " -t '" + (dir / "card.img.gz") + "' 2>&1"), 0) << tool;
            EXPECT_EQ(RunCommand(tool + " -d -c '" + (dir / "card.img.gz") + "' > '" + (dir / "out") + "'"), 0) << tool;
            EXPECT_EQ(ReadFileBytes(dir / "out"), data) << tool;
        }
        std::string listing;
        RunCommand("gzip -l -N '" + (dir / "card.img.gz") + "'", &listing);
        EXPECT_NE(listing.find(" 1500000 "), std::string::npos) << listing;
    }
}

} // namespace
