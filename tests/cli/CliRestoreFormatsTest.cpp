// Restore of every common image format from the command line: images the
// standard tools make must land byte for byte whatever their names; an image
// whose content is compressed must never be written compressed unless
// --raw says so; cut and corrupt images must end with their message and
// status 1; and verify after writing must catch a card that drops what it
// was given, which --no-verify lets pass unchecked.
#include "cli/CliSupport.h"
#include "compression/FormatFixtures.h"

#include <gtest/gtest.h>

using namespace testsupport;
using namespace gzfixture;

namespace {

constexpr size_t kDriveBytes = 4 << 20;

class CliRestoreFormats : public ::testing::Test {
protected:
    void SetUp() override { WriteFileBytes(Dir / "f.img", Old); }
    std::string Env(const std::string& driveOptions = "") const
    {
        return "DRIVEWRIGHT_DRIVES=" + ShellQuote("F=" + (Dir / "f.img") + driveOptions);
    }
    // What the drive holds after a restore of data: the data, then the old bytes.
    TBytes Restored(const TBytes& data) const
    {
        TBytes bytes = data;
        bytes.insert(bytes.end(), Old.begin() + static_cast<std::ptrdiff_t>(data.size()), Old.end());
        return bytes;
    }
    // The question, answered by --yes.
    static std::string Question(const std::string& image)
    {
        return "Are you sure you wish to restore \n\n" + image + "\n\nto drive F:? [y/N] y\n";
    }
    static std::string LastLine(const std::string& text)
    {
        const auto end = text.find_last_not_of('\n');
        const auto start = text.rfind('\n', end);
        return text.substr(start == std::string::npos ? 0 : start + 1,
                           end - (start == std::string::npos ? 0 : start + 1) + 1);
    }

    TTempDir Dir;
    const TBytes Old = PatternBytes(kDriveBytes, 9);
    const TBytes Data = MixedBytes(1500000, 4);
};

TEST_F(CliRestoreFormats, ImagesOfEveryToolRestoreByteForByteWhateverTheirName)
{
    const struct {
        const char* Tool;
        const char* Format; // empty: decompressed by name, without a word
        const char* Name;
    } cases[] = {
        {"xz -c -T2", "xz", "card.img.xz"},     {"zstd -q -c", "zstd", "card.img.zst"},
        {"bzip2 -c", "bzip2", "card.img.bz2"},  {"gzip -c", "gzip", "card.img"},
        {"pigz -c", "gzip", "card.bin"},        {"gzip -c", "", "card.img.gz"},
        {"xz -c", "", "card.img.gz"}, // a .gz name asks for decompression; the content says how
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.Tool) + " " + c.Name);
        WriteFileBytes(Dir / "f.img", Old);
        WriteFileBytes(Dir / c.Name, ToolOutput(c.Tool, Data));
        const auto run = RunCliSplit("restore " + ShellQuote(Dir / c.Name) + " F --yes", "", Env());
        ASSERT_EQ(run.Status, 0) << run.Stderr;
        EXPECT_EQ(run.Stdout, "Restore completed successfully.\n");
        const std::string notice = *c.Format ? "image is " + std::string(c.Format) + "-compressed: decompressing\n" : "";
        EXPECT_EQ(run.Stderr, notice + Question(Dir / c.Name)) << "the notice comes before the question";
        EXPECT_EQ(ReadFileBytes(Dir / "f.img"), Restored(Data));
    }
}

TEST_F(CliRestoreFormats, RawWritesTheCompressedBytesAsTheyAre)
{
    for (const char* tool : {"xz -c", "zstd -q -c", "bzip2 -c", "gzip -c"}) {
        WriteFileBytes(Dir / "f.img", Old);
        const TBytes image = ToolOutput(tool, Data);
        WriteFileBytes(Dir / "card.img", image);
        const auto run = RunCliSplit("restore " + ShellQuote(Dir / "card.img") + " F --raw --yes", "", Env());
        ASSERT_EQ(run.Status, 0) << tool << ": " << run.Stderr;
        EXPECT_EQ(run.Stderr, Question(Dir / "card.img")) << tool;
        EXPECT_EQ(ReadFileBytes(Dir / "f.img"), Restored(image)) << tool;
    }
}

// A pipe can be read once: its first bytes tell the format, and the copy
// still gets them.
TEST_F(CliRestoreFormats, ACompressedImageFromAPipeIsDecompressed)
{
    WriteFileBytes(Dir / "card.img.zst", ToolOutput("zstd -q -c", Data));
    std::string out;
    const int status = RunCommand("cat " + ShellQuote(Dir / "card.img.zst") + " | " + Env() + " " +
                                      ShellQuote(CliPath()) + " restore /dev/stdin F --yes 2>&1",
                                  &out);
    ASSERT_EQ(status, 0) << out;
    EXPECT_EQ(out, "image is zstd-compressed: decompressing\n" + Question("/dev/stdin") + "Restore completed successfully.\n");
    EXPECT_EQ(ReadFileBytes(Dir / "f.img"), Restored(Data));
}

TEST_F(CliRestoreFormats, CutAndCorruptImagesFailWithTheirMessage)
{
    for (const auto& [tool, format] : {std::pair{"xz -c", "xz"}, std::pair{"zstd -q -c", "zstd"},
                                       std::pair{"bzip2 -c", "bzip2"}, std::pair{"gzip -c", "gzip"}}) {
        const TBytes image = ToolOutput(tool, Data);
        TBytes corrupt = image;
        corrupt[image.size() / 2] ^= 0x20;
        const bool gzip = std::string(format) == "gzip";
        const std::string cutMessage = gzip ? "Stream error" : "Unexpected end of " + std::string(format) + " data";
        // Whole, then cut one byte into a second member, as `head -c` leaves a download.
        TBytes cutAfterAMember = image;
        cutAfterAMember.push_back(image.front());
        const struct {
            TBytes Bytes;
            std::string Message;
        } cases[] = {
            {TBytes(image.begin(), image.begin() + static_cast<std::ptrdiff_t>(image.size() / 2)), cutMessage},
            {cutAfterAMember, cutMessage},
            {corrupt, gzip ? "Data error" : "Corrupt " + std::string(format) + " data"},
        };
        for (const auto& c : cases) {
            WriteFileBytes(Dir / "bad.img", c.Bytes);
            const auto run = RunCliSplit("restore " + ShellQuote(Dir / "bad.img") + " F --yes", "", Env());
            EXPECT_EQ(run.Status, 1) << format << ": " << run.Stderr;
            EXPECT_EQ(LastLine(run.Stderr), c.Message) << format;
            EXPECT_EQ(run.Stdout, "") << format;
        }
    }
}

// Bytes after the data that begin no member are ignored, and the restore
// says how many on stderr; zeros pass without a word.
TEST_F(CliRestoreFormats, BytesAfterTheDataAreIgnoredAndCounted)
{
    const TBytes image = ToolOutput("xz -c", Data);
    const std::string counted = "13 bytes after the end of the xz data were ignored.\n";
    for (const auto& [tail, notice] : {std::pair{TBytes(13, 'j'), counted}, std::pair{TBytes(4096, 0), std::string()}}) {
        TBytes withTail = image;
        withTail.insert(withTail.end(), tail.begin(), tail.end());
        WriteFileBytes(Dir / "card.img.xz", withTail);
        const auto run = RunCliSplit("restore " + ShellQuote(Dir / "card.img.xz") + " F --yes", "", Env());
        EXPECT_EQ(run.Status, 0) << run.Stderr;
        EXPECT_EQ(run.Stdout, "Restore completed successfully.\n");
        EXPECT_EQ(run.Stderr, "image is xz-compressed: decompressing\n" + Question(Dir / "card.img.xz") + notice);
        EXPECT_EQ(ReadFileBytes(Dir / "f.img"), Restored(Data));
    }
}

// The counterfeit drive keeps only its first MiB and reads zeros beyond.
TEST_F(CliRestoreFormats, VerifyCatchesACardThatDropsWritesAndNoVerifyDoesNot)
{
    const std::string counterfeit = ",real=1M,fake=zeros";
    WriteFileBytes(Dir / "card.img.xz", ToolOutput("xz -c", Data));
    size_t firstLost = 1 << 20;
    while (Data[firstLost] == 0)
        ++firstLost;
    for (const std::string options : {"", " --verify"}) {
        const auto run = RunCliSplit("restore " + ShellQuote(Dir / "card.img.xz") + " F --yes" + options, "",
                                     Env(counterfeit));
        EXPECT_EQ(run.Status, 1) << run.Stderr;
        EXPECT_EQ(LastLine(run.Stderr), "Verification failed at byte " + std::to_string(firstLost));
        EXPECT_NE(run.Stderr.find("drivewright-cli: " + (Dir / "f.img") + ": the drive gives back other bytes"),
                  std::string::npos)
            << "the cause on the line before: " << run.Stderr;
        EXPECT_NE(run.Stderr.find("; the card may not hold what it claims: Verify tells its real capacity\n"),
                  std::string::npos)
            << "and the next step: " << run.Stderr;
        EXPECT_EQ(run.Stdout, "");
    }
    const auto unchecked = RunCliSplit("restore " + ShellQuote(Dir / "card.img.xz") + " F --yes --no-verify", "",
                                       Env(counterfeit));
    EXPECT_EQ(unchecked.Status, 0) << unchecked.Stderr;
    EXPECT_EQ(unchecked.Stdout, "Restore completed successfully.\n");
}

TEST_F(CliRestoreFormats, VerificationShowsItsOwnProgressLine)
{
    WriteFileBytes(Dir / "card.img", Data);
    const auto run = RunCliOnTerminal({"restore", Dir / "card.img", "F", "--yes"}, {"DRIVEWRIGHT_DRIVES=F=" + (Dir / "f.img")});
    EXPECT_EQ(run.Status, 0) << run.Output;
    EXPECT_NE(run.Output.find("\rVerifying: 100%  1.4 MiB of 1.4 MiB"), std::string::npos) << run.Output;
    EXPECT_NE(run.Output.find("\r\nRestore completed successfully.\r\n"), std::string::npos) << run.Output;
}

} // namespace
