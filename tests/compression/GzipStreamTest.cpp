// Guards the gzip member format both ways: a wrong flag, time, level or
// trailer makes images the standard tools reject, and a reader that misses a
// cut or corrupt image restores garbage onto someone's card without a word.
// Members are built here from zlib and RFC 1952 directly and read through
// real files, also one byte per read, so buffer refills are exercised.
#include "GzipFixtures.h"

#include "compression/gzipWrap.h"

#include <gtest/gtest.h>

#include <algorithm>

using namespace testsupport;
using namespace gzfixture;

namespace {

// Hands out at most Most bytes per read, like a pipe, and passes seeks on.
class TTrickleStream : public TStream {
public:
    TTrickleStream(TStream& inner, size_t most) : FInner(inner), FMost(most) {}
    // Each request is clamped to FMost. With FMost 1, a caller asking for 4096 bytes gets one byte
    // per call and has to loop. Writes and seeks reach the inner stream unchanged.
    size_t Read(void* buffer, size_t count) override { return FInner.Read(buffer, std::min(count, FMost)); }
    size_t Write(const void* buffer, size_t count) override { return FInner.Write(buffer, count); }
    int64_t Seek(int64_t offset, TSeekOrigin origin) override { return FInner.Seek(offset, origin); }

private:
    TStream& FInner;
    size_t FMost;
};

// Reads everything the stream produces, in reads of the given size.
TBytes ReadAll(TStream& stream, size_t chunk = 4096)
{
    TBytes out;
    TBytes buffer(chunk);
    for (;;) {
        const size_t n = stream.Read(buffer.data(), buffer.size());
        // A zero-byte read is taken as the end. A read that returns fewer bytes than asked, but
        // more than zero, is simply followed by another. An exception from Read escapes, and the
        // bytes gathered so far are lost.
        if (n == 0)
            return out;
        out.insert(out.end(), buffer.begin(), buffer.begin() + n);
    }
}

// Raw inflate of a deflate stream, as a reference.
TBytes Inflate(const uint8_t* data, size_t size, size_t* consumed)
{
    // The span is copied and inflated with windowBits -15, so no header or trailer is expected.
    // consumed gets the length of the deflate data, which places the trailer right after it. The
    // test fails if the data does not reach its end.
    return ReferenceInflate(TBytes(data, data + size), consumed, -15);
}

// --- Writing the header ------------------------------------------------------

struct THeaderCase {
    // Name labels the case in test names and in PrintTo. Flags and MTime are the values expected
    // at offset 3 and at offsets 4 to 7 of the written header.
    const char* Name;
    std::string FileName, Comment;
    double DateTime;
    uint8_t Flags;
    uint32_t MTime;
};

// Lets gtest print a parameter by its name instead of dumping its bytes. Each later PrintTo does
// the same for its own case type.
void PrintTo(const THeaderCase& c, std::ostream* os)
{
    *os << c.Name;
}

class GzipHeaderWrite : public ::testing::TestWithParam<THeaderCase> {};

TEST_P(GzipHeaderWrite, WritesFlagsTimeAndTextsAndReadsThemBack)
{
    const auto& c = GetParam();
    TTempDir dir;
    const TBytes data = MixedBytes(3000);
    {
        // The writer and its destination live only in this block, so the image is read back after
        // both are gone.
        TFileStream dest(OpenWrite(dir / "img.gz"));
        TGZCompressionStream writer(dest, c.FileName, c.Comment, c.DateTime, clDefault);
        ASSERT_EQ(writer.Write(data.data(), data.size()), data.size());
        writer.Close();
    }
    const TBytes image = ReadFileBytes(dir / "img.gz");
    ASSERT_GT(image.size(), 18u);
    EXPECT_EQ(image[0], 0x1F);
    EXPECT_EQ(image[1], 0x8B);
    EXPECT_EQ(image[2], 8);
    // Expected 0x08 for a name, 0x10 for a comment and 0x18 for both. In none of the cases does
    // the writer set FTEXT, FHCRC or FEXTRA.
    EXPECT_EQ(image[3], c.Flags);
    EXPECT_EQ(GetLE32(image, 4), c.MTime);
    EXPECT_EQ(image[8], 0) << "XFL";
    // The writer puts 0 in the OS byte, unlike the fixture members, which carry 255.
    EXPECT_EQ(image[9], 0) << "OS";
    // Without FEXTRA, the fixed 10-byte header is followed directly by the name and then the
    // comment, each ending in a zero byte.
    size_t at = 10;
    for (const std::string* text : {&c.FileName, &c.Comment}) {
        // An empty text has its flag clear and takes no bytes, not even the terminator, so the
        // offset moves only for texts that are present.
        if (text->empty())
            continue;
        ASSERT_EQ(std::string(image.begin() + at, image.begin() + at + text->size()), *text);
        at += text->size();
        ASSERT_EQ(image[at++], 0);
    }
    size_t consumed = 0;
    EXPECT_EQ(Inflate(image.data() + at, image.size() - at, &consumed), data);
    // consumed ends where the deflate data ends, so exactly 8 bytes must remain: the CRC-32 and
    // then the size, both little-endian.
    ASSERT_EQ(image.size(), at + consumed + 8) << "the trailer ends the file";
    EXPECT_EQ(GetLE32(image, at + consumed), Crc32(data));
    EXPECT_EQ(GetLE32(image, at + consumed + 4), data.size());

    TFileStream source(OpenRead(dir / "img.gz"));
    TGZDecompressionStream reader(source);
    EXPECT_EQ(reader.FileName, c.FileName);
    EXPECT_EQ(reader.Comment, c.Comment);
    // The reader turns MTime into a day count. 0 stays 0.0, and any other value becomes 25569 plus
    // the seconds divided by 86400; MTime 1 gives 25569 + 1/86400.
    EXPECT_DOUBLE_EQ(reader.DateTime, c.MTime == 0 ? 0.0 : 25569.0 + c.MTime / 86400.0);
    EXPECT_EQ(ReadAll(reader), data);
    EXPECT_NO_THROW(reader.Close());
}

// In Before1970WrapsAround, 25568.0 is one day, 86400 s, below 25569, and minus 86400 wraps to
// 4294967296 - 86400 = 4294880896. Beyond2106KeepsLow32Bits drops 2^32 the same way and keeps 7.
INSTANTIATE_TEST_SUITE_P(
    Cases, GzipHeaderWrite,
    ::testing::Values(
        THeaderCase{"NoTextsNoTime", "", "", 0.0, 0x00, 0},
        THeaderCase{"NameOneSecondAfterEpoch", "card.img", "", 25569.0 + 1.0 / 86400, 0x08, 1},
        // 1/256 day is exactly 337.5 s, 3/256 day 1012.5 s: ties go to even.
        THeaderCase{"CommentTieRoundsUpToEven", "", "note", 25569.0 + 1.0 / 256, 0x10, 338},
        THeaderCase{"BothTextsTieRoundsDownToEven", "a.img", "made by hand", 25569.0 + 3.0 / 256, 0x18, 1012},
        THeaderCase{"RecentTime", "x", "", 45000.25, 0x08, 1678860000},
        THeaderCase{"Beyond2106KeepsLow32Bits", "", "", 25569.0 + (4294967296.0 + 7) / 86400, 0x00, 7},
        THeaderCase{"Before1970WrapsAround", "", "", 25568.0, 0x00, 4294880896u}),
    [](const auto& info) { return std::string(info.param.Name); });

// --- Reading the header ------------------------------------------------------

struct THeaderReadCase {
    const char* Name;
    TBytes Image;
    std::string Error; // raised when the reader is created; "" for none
    std::string FileName = "", Comment = "";
    uint32_t MTime = 0;
};

void PrintTo(const THeaderReadCase& c, std::ostream* os)
{
    *os << c.Name;
}

TBytes Payload()
{
    // Fixed count and seed give equal bytes on every call, so a case compares against a fresh
    // Payload() instead of storing its own copy.
    return MixedBytes(70000, 9); // more than one input buffer of compressed data
}

TMember AllFields()
{
    TMember m;
    // All five defined flags are set, FTEXT through FCOMMENT, so the reader must step over every
    // optional field in order: extra, name, comment, header CRC.
    m.Flags = 0x01 | 0x02 | 0x04 | 0x08 | 0x10;
    m.MTime = 1700000000;
    m.Extra = {'A', 'B', 4, 0, 0, 'x', 'y', 'z'}; // a zero byte inside must not end anything
    m.Name = "card.img";
    m.Comment = "backup of E:";
    m.Data = Payload();
    return m;
}

TBytes WithFlags(uint8_t flags, uint8_t method = 8)
{
    TMember m;
    m.Flags = flags;
    m.Method = method;
    m.Data = Payload();
    return MemberOf(m);
}

TBytes HeaderCrcWrong()
{
    TBytes image = MemberOf([] {
        TMember m;
        m.Flags = 0x02;
        m.Data = Payload();
        return m;
    }());
    // With only FHCRC set, the header CRC sits at offsets 10 and 11. This corrupts its low byte
    // and leaves the data intact.
    image[10] ^= 0xFF;
    return image;
}

TBytes Cut(const TBytes& image, size_t size)
{
    // The size is clamped to the image, so a cut longer than the image returns it whole.
    return TBytes(image.begin(), image.begin() + std::min(size, image.size()));
}

std::vector<THeaderReadCase> HeaderReadCases()
{
    const TMember all = AllFields();
    // Field ends in the AllFields header: 10 + 2 + 8 = 20 after the extra field, 20 + 8 + 1 = 29
    // after the name and its zero, and 29 + 12 + 1 = 42 after the comment. Most cuts below stop
    // one byte short of such an end; CutInsideHeaderCrc stops at 43, halfway through the two-byte
    // CRC.
    const size_t extraEnd = 10 + 2 + all.Extra.size();
    const size_t nameEnd = extraEnd + all.Name.size() + 1;
    const size_t commentEnd = nameEnd + all.Comment.size() + 1;
    const TBytes full = MemberOf(all);
    // Bad header contents (a reserved flag, another method, wrong magic) raise "Data error".
    // Running out of bytes anywhere in the header raises "Stream error", including on an empty
    // source. A header CRC that does not match is accepted.
    return {
        {"ExtraNameCommentHeaderCrcInOrder", full, "", all.Name, all.Comment, all.MTime},
        {"EmptyExtraField", WithFlags(0x04), "", "", "", 0},
        {"HeaderCrcIsNotChecked", HeaderCrcWrong(), "", "", "", 0},
        {"ReservedBit20", WithFlags(0x20), "Data error"},
        {"ReservedBit40", WithFlags(0x40), "Data error"},
        {"ReservedBit80", WithFlags(0x80), "Data error"},
        {"MethodNotDeflate", WithFlags(0, 7), "Data error"},
        {"WrongMagic", [] { TBytes b = WithFlags(0); b[1] = 0x8C; return b; }(), "Data error"},
        {"EmptySource", {}, "Stream error"},
        {"OneByte", Cut(full, 1), "Stream error"},
        {"NineBytes", Cut(full, 9), "Stream error"},
        {"CutInsideExtraLength", Cut(full, 11), "Stream error"},
        {"CutInsideExtraData", Cut(full, extraEnd - 1), "Stream error"},
        {"NameWithoutEnd", Cut(full, nameEnd - 1), "Stream error"},
        {"CommentWithoutEnd", Cut(full, commentEnd - 1), "Stream error"},
        {"CutInsideHeaderCrc", Cut(full, commentEnd + 1), "Stream error"},
    };
}

class GzipHeaderRead : public ::testing::TestWithParam<THeaderReadCase> {};

TEST_P(GzipHeaderRead, ParsesOrRejectsTheHeader)
{
    const auto& c = GetParam();
    TTempDir dir;
    WriteFileBytes(dir / "img.gz", c.Image);
    // Each case runs twice: with one-byte reads, so every header field spans refills, and with 1
    // MiB reads, where the image arrives at once.
    for (size_t most : {size_t(1), size_t(1) << 20}) {
        SCOPED_TRACE("reads of at most " + std::to_string(most) + " bytes");
        TFileStream file(OpenRead(dir / "img.gz"));
        TTrickleStream source(file, most);
        std::unique_ptr<TGZDecompressionStream> reader;
        // If construction throws, reader stays null, so the field checks are skipped for the error
        // cases.
        const std::string error = MessageOf([&] { reader = std::make_unique<TGZDecompressionStream>(source); });
        EXPECT_EQ(error, c.Error);
        if (!reader)
            continue;
        EXPECT_EQ(reader->FileName, c.FileName);
        EXPECT_EQ(reader->Comment, c.Comment);
        EXPECT_DOUBLE_EQ(reader->DateTime, c.MTime == 0 ? 0.0 : 25569.0 + c.MTime / 86400.0);
        EXPECT_EQ(ReadAll(*reader), Payload());
        EXPECT_NO_THROW(reader->Close());
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, GzipHeaderRead, ::testing::ValuesIn(HeaderReadCases()),
                         [](const auto& info) { return std::string(info.param.Name); });

TEST(GzipHeaderRead, ErrorsCarryTheirZlibCode)
{
    TTempDir dir;
    WriteFileBytes(dir / "short", {0x1F, 0x8B});
    WriteFileBytes(dir / "bad", WithFlags(0x80));
    // A two-byte file runs out of header and carries Z_STREAM_ERROR. A reserved flag is bad
    // content and carries Z_DATA_ERROR.
    for (const auto& [name, code] : {std::pair{"short", Z_STREAM_ERROR}, std::pair{"bad", Z_DATA_ERROR}}) {
        TFileStream source(OpenRead(dir / name));
        try {
            TGZDecompressionStream reader(source);
            ADD_FAILURE() << name << " was accepted";
        } catch (const EZDecompressionError& error) {
            EXPECT_EQ(error.ErrorCode(), code) << name;
        }
    }
}

// --- Reading the data and the trailer ----------------------------------------

struct TBodyCase {
    const char* Name;
    TBytes Image;
    bool WholeData;          // false: a prefix of the data, possibly empty
    std::string ReadError;   // raised by Read
    std::string CloseError;  // raised by Close; "any" for either trailer error
    TBytes Data = Payload();
};

void PrintTo(const TBodyCase& c, std::ostream* os)
{
    *os << c.Name;
}

std::vector<TBodyCase> BodyCases()
{
    TMember m;
    m.Data = Payload();
    const TBytes good = MemberOf(m);
    // With no flags the header is 10 bytes. The deflate data runs from offset 10 to deflateEnd,
    // and the 8-byte trailer follows it.
    const size_t deflateEnd = good.size() - 8;
    TBytes badCrc = good;
    // Flips the low bit of the stored CRC-32. The next change adds 1 to the low byte of the stored
    // size.
    badCrc[deflateEnd] ^= 0x01;
    TBytes badSize = good;
    badSize[deflateEnd + 4] += 1;
    TBytes badDeflate = good;
    badDeflate[10] = 0xFF; // first block of reserved type 3
    TMember empty;
    // In these cases, truncation and trailer mismatches do not show in Read, which just ends. They
    // surface in Close, so a caller that skips Close misses them. Only corrupt deflate data makes
    // Read itself fail.
    return {
        {"WholeMember", good, true, "", ""},
        {"TrailingBytesAreIgnored", Concat(good, {'j', 'u', 'n', 'k', 0, 1, 2, 3, 4, 5, 6, 7, 8}), true, "", ""},
        {"CutInsideDeflateData", Cut(good, 10 + (deflateEnd - 10) / 2), false, "", "Stream error"},
        {"CutInsideTrailer", Cut(good, good.size() - 3), true, "", "Stream error"},
        {"TrailerMissing", Cut(good, deflateEnd), true, "", "Stream error"},
        {"WrongCrc", badCrc, true, "", "Data error"},
        {"WrongSize", badSize, true, "", "Data error"},
        {"CorruptDeflateData", badDeflate, false, "Data error", "any"},
        {"EmptyImage", MemberOf(empty), true, "", "", {}},
    };
}

class GzipMemberRead : public ::testing::TestWithParam<TBodyCase> {};

TEST_P(GzipMemberRead, ReturnsTheDataAndChecksTheTrailer)
{
    const auto& c = GetParam();
    TTempDir dir;
    WriteFileBytes(dir / "img.gz", c.Image);
    for (size_t most : {size_t(1), size_t(1) << 20}) {
        SCOPED_TRACE("reads of at most " + std::to_string(most) + " bytes");
        TFileStream file(OpenRead(dir / "img.gz"));
        TTrickleStream source(file, most);
        TGZDecompressionStream reader(source);
        TBytes produced;
        EXPECT_EQ(MessageOf([&] { produced = ReadAll(reader, 4096); }), c.ReadError);
        // A cut image yields part of the data, and corrupt data may yield none. So only a strict
        // prefix is required.
        if (c.WholeData) {
            EXPECT_EQ(produced, c.Data);
        } else {
            ASSERT_LT(produced.size(), c.Data.size());
            EXPECT_TRUE(std::equal(produced.begin(), produced.end(), c.Data.begin())) << "a prefix of the data";
        }
        if (c.ReadError.empty()) {
            uint8_t byte;
            // Once Read has returned 0, further reads keep returning 0 instead of throwing.
            EXPECT_EQ(reader.Read(&byte, 1), 0u) << "the end stays the end";
        }
        const std::string closeError = MessageOf([&] { reader.Close(); });
        // For corrupt deflate data, Close may report either a stream error or a data error, so
        // both are accepted.
        if (c.CloseError == "any")
            EXPECT_TRUE(closeError == "Stream error" || closeError == "Data error") << closeError;
        else
            EXPECT_EQ(closeError, c.CloseError);
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, GzipMemberRead, ::testing::ValuesIn(BodyCases()),
                         [](const auto& info) { return std::string(info.param.Name); });

TEST(GzipMemberRead, ClosingBeforeTheEndFailsTheTrailerCheck)
{
    TTempDir dir;
    TMember m;
    m.Data = testsupport::PatternBytes(300000); // compressed data far beyond one input buffer
    WriteFileBytes(dir / "img.gz", MemberOf(m));
    TFileStream source(OpenRead(dir / "img.gz"));
    TGZDecompressionStream reader(source);
    TBytes some(1000);
    ASSERT_EQ(reader.Read(some.data(), some.size()), some.size());
    // After only 1000 of 300000 bytes there is no trailer to match. Close must raise one of the
    // two trailer errors instead of returning quietly.
    const std::string error = MessageOf([&] { reader.Close(); });
    EXPECT_TRUE(error == "Stream error" || error == "Data error") << error;
}

// The reader gives back what it fetched past the deflate data, so the source
// continues right after the trailer: a second member is found there.
TEST(GzipMemberRead, LeavesTheSourceRightAfterTheTrailer)
{
    TTempDir dir;
    TMember first, second;
    first.Data = MixedBytes(50000, 1);
    second.Flags = 0x08;
    second.Name = "second";
    second.Data = MixedBytes(90000, 2);
    const TBytes tail = {'t', 'a', 'i', 'l'};
    // The layout is the first member, then a second member with a name, then four loose bytes that
    // neither reader may consume.
    WriteFileBytes(dir / "img.gz", Concat(Concat(MemberOf(first), MemberOf(second)), tail));
    for (size_t most : {size_t(1), size_t(1) << 20}) {
        SCOPED_TRACE("reads of at most " + std::to_string(most) + " bytes");
        TFileStream file(OpenRead(dir / "img.gz"));
        TTrickleStream source(file, most);
        for (const TMember* m : {&first, &second}) {
            // Each reader starts at the source's current position. So the second reader finds its
            // header only if the first left the file exactly after its own trailer, despite having
            // fetched ahead.
            TGZDecompressionStream reader(source);
            EXPECT_EQ(reader.FileName, m->Name);
            // 777 divides neither data size, so each member ends on a short read.
            EXPECT_EQ(ReadAll(reader, 777), m->Data);
            EXPECT_NO_THROW(reader.Close());
        }
        TBytes rest(16);
        // Reads the file directly, past the trickle wrapper. It asks for 16 bytes to show that
        // nothing follows the four-byte tail.
        rest.resize(file.Read(rest.data(), rest.size()));
        EXPECT_EQ(rest, tail);
    }
}

// --- Levels ------------------------------------------------------------------

struct TLevelCase {
    TCompressionLevel Level;
    const char* Name;
    int ZLevel;
};

void PrintTo(const TLevelCase& c, std::ostream* os)
{
    *os << c.Name;
}

class GzipLevels : public ::testing::TestWithParam<TLevelCase> {};

// The deflate data must be exactly what zlib gives for the level with raw
// windows, memory level 9 and the default strategy, however it is written.
TEST_P(GzipLevels, NameAndDeflateParameters)
{
    const auto& c = GetParam();
    // Names map to levels and back. The level also maps to the zlib level in ZLevel: clFastest and
    // clLevel1 both give 1, clMax and clLevel9 both give 9, and clDefault gives -1, zlib's
    // default.
    EXPECT_EQ(CompressionLevelName(c.Level), c.Name);
    EXPECT_EQ(CompressionLevelOfName(c.Name), c.Level);
    EXPECT_EQ(ZLibLevelOf(c.Level), c.ZLevel);

    TTempDir dir;
    const TBytes data = MixedBytes(200000);
    {
        TFileStream dest(OpenWrite(dir / "img.gz"));
        TGZCompressionStream writer(dest, "", "", 0.0, c.Level);
        size_t at = 0;
        // The steps add up to 1 + 7 + 4096 + 65536 + 100000 = 169640, so the last step is cut to
        // the remaining 30360 bytes. The 200000 bytes arrive in writes of uneven size.
        for (size_t step : {1, 7, 4096, 65536, 100000, 1 << 20}) {
            const size_t n = std::min(step, data.size() - at);
            ASSERT_EQ(writer.Write(data.data() + at, n), n);
            at += n;
        }
        writer.Close();
    }
    const TBytes image = ReadFileBytes(dir / "img.gz");
    // With no name or comment the header is 10 bytes. Dropping it and the 8-byte trailer leaves
    // only the deflate data.
    const TBytes body(image.begin() + 10, image.end() - 8);
    if (c.ZLevel == 0) {
        // Stored blocks follow the writes' sizes; what counts is the content.
        size_t consumed = 0;
        EXPECT_EQ(Inflate(body.data(), body.size(), &consumed), data);
        // Stored blocks add their own framing, so level 0 must come out larger than its input.
        EXPECT_GT(body.size(), data.size());
    } else {
        // The output is compared byte for byte with one-shot zlib output, so splitting the input
        // across writes must not change what deflate produces.
        EXPECT_EQ(body, Deflate(data, c.ZLevel, -15, 9));
    }
}

INSTANTIATE_TEST_SUITE_P(All, GzipLevels,
                         ::testing::Values(TLevelCase{clNone, "None", 0}, TLevelCase{clFastest, "Fastest", 1},
                                           TLevelCase{clDefault, "Default", -1}, TLevelCase{clMax, "Max", 9},
                                           TLevelCase{clLevel1, "Level1", 1}, TLevelCase{clLevel2, "Level2", 2},
                                           TLevelCase{clLevel3, "Level3", 3}, TLevelCase{clLevel4, "Level4", 4},
                                           TLevelCase{clLevel5, "Level5", 5}, TLevelCase{clLevel6, "Level6", 6},
                                           TLevelCase{clLevel7, "Level7", 7}, TLevelCase{clLevel8, "Level8", 8},
                                           TLevelCase{clLevel9, "Level9", 9}),
                         [](const auto& info) { return std::string(info.param.Name); });

TEST(GzipLevels, UnknownNamesAreRefused)
{
    // Matching is exact and case-sensitive. There is no trimming, no other letter case, and no
    // numbered level outside 1 to 9.
    for (const char* name : {"", "none", "DEFAULT", "Level0", "Level10", "Default "})
        EXPECT_FALSE(CompressionLevelOfName(name).has_value()) << name;
}

// --- Errors and misuse ---------------------------------------------------------

TEST(ZLibErrors, MessagesOfTheCodes)
{
    // Codes 2 down to -6 run from zlib's Z_NEED_DICT to Z_VERSION_ERROR. -1 is Z_ERRNO, whose text
    // is "File error".
    const std::pair<int, const char*> table[] = {
        {2, "Need dictionary"}, {1, "Stream end"},   {0, "OK"},
        {-1, "File error"},     {-2, "Stream error"}, {-3, "Data error"},
        {-4, "Insufficient memory"}, {-5, "Buffer error"}, {-6, "Incompatible version"},
    };
    for (const auto& [code, message] : table) {
        const EZDecompressionError error(code);
        EXPECT_STREQ(error.what(), message) << code;
        EXPECT_EQ(error.ErrorCode(), code);
    }
}

TEST(ZLibErrors, ReadingAWriterOrWritingAReaderIsRefused)
{
    TTempDir dir;
    uint8_t byte = 0;
    {
        TFileStream dest(OpenWrite(dir / "img.gz"));
        TGZCompressionStream writer(dest, "", "", 0.0, clDefault);
        // Reading from a writer throws EZCompressionError, and writing to a reader throws
        // EZDecompressionError. Both carry the same text.
        EXPECT_THROW(writer.Read(&byte, 1), EZCompressionError);
        EXPECT_EQ(MessageOf([&] { writer.Read(&byte, 1); }), "Invalid ZStream operation!");
    }

    TFileStream source(OpenRead(dir / "img.gz"));
    TGZDecompressionStream reader(source);
    EXPECT_THROW(reader.Write(&byte, 1), EZDecompressionError);
    EXPECT_EQ(MessageOf([&] { reader.Write(&byte, 1); }), "Invalid ZStream operation!");
}

// A volume that ends part-way: every failed write surfaces, whatever the
// size of the writes that fed deflate, and the member stays unfinished.
TEST(GzipWriter, ShortDestinationIsReported)
{
    TTempDir dir;
    // The variable declares drive E backed by vol.img with size 100000, and drive F backed by
    // tiny.img with size 5. The writers open them by device path.
    TScopedEnv drives("DRIVEWRIGHT_DRIVES", "E=" + (dir / "vol.img") + ",size=100000;F=" + (dir / "tiny.img") + ",size=5");
    const TBytes data = PatternBytes(1 << 20); // incompressible: the output outgrows the volume
    // 4096-byte steps divide 1 MiB evenly, so no write reads past the data. The single 1 MiB step
    // writes everything in one call.
    for (const size_t step : {size_t(4096), size_t(1) << 20}) {
        SCOPED_TRACE("writes of " + std::to_string(step) + " bytes");
        TFileStream dest(platform::TFile::Open("\\\\.\\E:", platform::TAccess::acWrite, platform::shNone,
                                               platform::TDisposition::dpOpenExisting));
        TGZCompressionStream writer(dest, "img", "", 0.0, clDefault);
        EXPECT_EQ(MessageOf([&] {
                      for (size_t at = 0; at < data.size(); at += step)
                          writer.Write(data.data() + at, step);
                  }),
                  "Stream write error");
        // After a failed write, Close does not finish the member. It raises the same error instead
        // of writing a trailer.
        EXPECT_EQ(MessageOf([&] { writer.Close(); }), "Stream write error") << "a broken member is never finished";
    }
    // The bytes written before the volume filled stay in its backing file, starting with the gzip
    // magic.
    EXPECT_EQ(ReadFileBytes(dir / "vol.img")[0], 0x1F) << "what fitted stays";

    TFileStream tiny(platform::TFile::Open("\\\\.\\F:", platform::TAccess::acWrite, platform::shNone,
                                           platform::TDisposition::dpOpenExisting));
    // The writer writes the header in its constructor. A 5-byte volume cannot hold the 10-byte
    // header, so construction itself fails.
    EXPECT_EQ(MessageOf([&] { TGZCompressionStream writer(tiny, "", "", 0.0, clDefault); }), "Stream write error");
}

// --- zlib data (RFC 1950) --------------------------------------------------------

struct TZlibCase {
    const char* Name;
    TBytes Source;
    std::string ReadError, CloseError;
    TBytes Data;
};

void PrintTo(const TZlibCase& c, std::ostream* os)
{
    *os << c.Name;
}

std::vector<TZlibCase> ZlibCases()
{
    const TBytes data = Payload();
    // windowBits 15 adds a zlib header and an Adler-32 trailer in the last four bytes. Flipping
    // the low bit of the last byte therefore breaks only the checksum.
    const TBytes good = Deflate(data, 6, 15);
    TBytes badAdler = good;
    badAdler.back() ^= 1;
    // A valid header asking for a preset dictionary (FDICT), then its id.
    const TBytes dictionary = {0x78, 0xBB, 0, 0, 0, 1, 0x03, 0x00};
    // Unlike the gzip reader, this reader takes an empty source as empty data, with no error at
    // Read or at Close. A cut stream reads without error and fails only at Close.
    return {
        {"WholeStream", good, "", "", data},
        {"EmptySource", {}, "", "", {}},
        {"Cut", Cut(good, good.size() / 2), "", "Stream error", {}},
        {"WrongAdler32", badAdler, "Data error", "", {}},
        {"PresetDictionary", dictionary, "Need dictionary", "", {}},
        {"NotZlib", TBytes(100, 'x'), "Data error", "", {}},
    };
}

class ZlibRead : public ::testing::TestWithParam<TZlibCase> {};

TEST_P(ZlibRead, DecodesOrFailsWithoutHanging)
{
    const auto& c = GetParam();
    TTempDir dir;
    WriteFileBytes(dir / "data.z", c.Source);
    TFileStream source(OpenRead(dir / "data.z"));
    TZDecompressionStream reader(source);
    TBytes produced;
    EXPECT_EQ(MessageOf([&] { produced = ReadAll(reader); }), c.ReadError);
    // Data is compared only when neither step fails, so Data in the error cases is never checked.
    if (c.ReadError.empty() && c.CloseError.empty()) {
        EXPECT_EQ(produced, c.Data);
    }
    // Close is not called once Read has thrown, so CloseError matters only for cases that read
    // cleanly.
    if (c.ReadError.empty()) {
        EXPECT_EQ(MessageOf([&] { reader.Close(); }), c.CloseError);
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, ZlibRead, ::testing::ValuesIn(ZlibCases()),
                         [](const auto& info) { return std::string(info.param.Name); });

} // namespace
