// copy --compress and --decompress must write images the standard tools read
// and read theirs, apply offset and limit as the dialog does, refuse
// contradictory or unknown choices before touching anything, and end bad
// images with the engine's message and exit status 1.
#include "cli/CliSupport.h"

#include <gtest/gtest.h>

using namespace testsupport;

namespace {

// Copies count bytes starting at from; the caller keeps from + count within data.size(), since the
// iterators are not checked.
std::vector<uint8_t> Slice(const std::vector<uint8_t>& data, size_t from, size_t count)
{
    return std::vector<uint8_t>(data.begin() + from, data.begin() + from + count);
}

TEST(CliCompress, CompressesARangeThatGzipRestores)
{
    TTempDir dir;
    const auto source = PatternBytes(300000);
    WriteFileBytes(dir / "card.img", source);
    // The destination already holds a longer image, so the exact comparison below shows the copy
    // leaves none of the older bytes behind.
    WriteFileBytes(dir / "card.img.gz", PatternBytes(900000, 4)); // an older, longer image
    // --limit 200K means 204800 bytes taken from offset 1000, so bytes 1000 to 205799 of the
    // 300000-byte source end up compressed; --yes answers both questions.
    const auto run = RunCli("copy " + ShellQuote(dir / "card.img") + " " + ShellQuote(dir / "card.img.gz") +
                            " --compress Level4 --offset 1000 --limit 200K --buffer 64K --yes");
    ASSERT_EQ(run.Status, 0) << run.Output;
    ASSERT_EQ(RunCommand("gzip -d -c " + ShellQuote(dir / "card.img.gz") + " > " + ShellQuote(dir / "out")), 0);
    EXPECT_EQ(ReadFileBytes(dir / "out"), Slice(source, 1000, 200 * 1024));
    std::string listing;
    // gzip -l -N prints the stored original name; the name must end a line, so "/card.img" matches
    // but "/card.img.gz" does not.
    RunCommand("gzip -l -N " + ShellQuote(dir / "card.img.gz"), &listing);
    EXPECT_NE(listing.find("/card.img\n"), std::string::npos) << "FNAME names what was compressed: " << listing;
}

TEST(CliCompress, DecompressesWhatGzipAndPigzWrote)
{
    TTempDir dir;
    const auto source = PatternBytes(150000);
    WriteFileBytes(dir / "card.img", source);
    // Each tool rewrites in.gz and each run rewrites out, so every pass checks only what that tool
    // wrote.
    for (const std::string tool : {"gzip -c", "pigz -z -c"}) {
        ASSERT_EQ(RunCommand(tool + " " + ShellQuote(dir / "card.img") + " > " + ShellQuote(dir / "in.gz")), 0);
        const auto run = RunCli("copy " + ShellQuote(dir / "in.gz") + " " + ShellQuote(dir / "out") + " --decompress --yes");
        EXPECT_EQ(run.Status, 0) << tool << "\n" << run.Output;
        EXPECT_EQ(ReadFileBytes(dir / "out"), source) << tool;
    }
    // A limit stops early: what was written stays, and the unread trailer is reported.
    const auto run = RunCli("copy " + ShellQuote(dir / "in.gz") + " " + ShellQuote(dir / "out") + " --decompress --limit 10000 --yes");
    EXPECT_EQ(run.Status, 1) << run.Output;
    EXPECT_TRUE(run.Output.find("Stream error") != std::string::npos || run.Output.find("Data error") != std::string::npos)
        << run.Output;
    EXPECT_EQ(ReadFileBytes(dir / "out"), Slice(source, 0, 10000));
}

TEST(CliCompress, BadChoicesAndBadImagesEndWithTheirMessage)
{
    TTempDir dir;
    WriteFileBytes(dir / "src", PatternBytes(5000));
    ASSERT_EQ(RunCommand("gzip -c " + ShellQuote(dir / "src") + " > " + ShellQuote(dir / "good.gz")), 0);
    auto cut = ReadFileBytes(dir / "good.gz");
    // Dropping the last 5 bytes cuts into gzip's 8-byte trailer but leaves the deflate data whole,
    // so all 5000 bytes decode before the check fails.
    cut.resize(cut.size() - 5);
    WriteFileBytes(dir / "cut.gz", cut);
    const std::string src = ShellQuote(dir / "src"), out = ShellQuote(dir / "out");
    // Status 2 marks a refusal made before anything is opened; status 1 is a failure reported by
    // the engine.
    struct TCase {
        std::string Arguments, Message;
        int Status;
    } cases[] = {
        {"copy " + src + " " + out + " --compress Best", "Unknown compression level \"Best\": use None, Fastest, Default", 2},
        {"copy " + src + " " + out + " --compress Max --decompress", "--compress excludes --decompress", 2},
        {"copy " + ShellQuote(dir / "missing") + " " + out + " --compress Max", "Can't open source", 1},
        {"copy " + ShellQuote(dir / "missing") + " " + out + " --decompress", "Can't open source", 1},
        {"copy " + src + " " + out + " --decompress", "Data error", 1},
        {"copy " + ShellQuote(dir / "cut.gz") + " " + out + " --decompress", "Stream error", 1},
    };
    for (const auto& c : cases) {
        const auto run = RunCli(c.Arguments + " --yes");
        EXPECT_EQ(run.Status, c.Status) << c.Arguments << "\n" << run.Output;
        EXPECT_NE(run.Output.find(c.Message), std::string::npos) << c.Arguments << "\n" << run.Output;
        // Only refusals promise that no output exists, because failing runs may already have
        // written it.
        if (c.Status == 2) {
            EXPECT_FALSE(FileExists(dir / "out")) << c.Arguments;
        }
    }
    // out is left over from the last case, the cut image, whose data decoded in full.
    EXPECT_EQ(ReadFileBytes(dir / "out"), PatternBytes(5000)) << "the cut image's data was written before the check failed";
}

} // namespace
