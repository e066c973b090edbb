// Help is read at the moment it matters: before a restore, after a cancelled
// backup. A help text that drifted from the program (formats it no longer
// reads, jobs it forgot, an image called complete that is cut) misleads
// exactly then. Every command's --help is held against the program itself.
#include "cli/CliSupport.h"
#include "compression/CompressionFormat.h"
#include "compression/CompressionLevel.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <map>
#include <set>
#include <sstream>

using namespace testsupport;

namespace {

const std::vector<std::string> kCommands = {"drives", "backup", "restore", "copy", "erase", "verify"};

// The names the field gives compressed formats; a help that names one says
// the program reads (or writes) it.
const std::vector<std::string> kFormatWords = {"gzip", "zlib", "xz",  "zstd", "bzip2", "lz4",
                                               "lzma", "lzip", "lzo", "brotli", "zip",  "7z"};

std::string Help(const std::string& command)
{
    const auto run = RunCliSplit(command + " --help");
    EXPECT_EQ(run.Status, 0) << command << ": " << run.Stderr;
    return run.Stdout;
}

// Whole words only: "gzip" in "gzip -t" counts, "zip" in "gzip" does not.
bool NamesWord(const std::string& text, const std::string& word)
{
    auto isWordChar = [](char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; };
    for (size_t at = text.find(word); at != std::string::npos; at = text.find(word, at + 1)) {
        const bool startsWord = at == 0 || !isWordChar(text[at - 1]);
        const size_t end = at + word.size();
        if (startsWord && (end == text.size() || !isWordChar(text[end])))
            return true;
    }
    return false;
}

std::set<std::string> FormatsNamed(const std::string& text)
{
    std::set<std::string> named;
    for (const auto& word : kFormatWords)
        if (NamesWord(text, word))
            named.insert(word);
    return named;
}

// The formats the program's decompression tells apart and reads.
std::set<std::string> FormatsRead()
{
    std::set<std::string> formats;
    for (TCompressionFormat format : {cfGzip, cfZlib, cfXz, cfZstd, cfBzip2})
        formats.insert(CompressionFormatName(format));
    return formats;
}

// What a user makes each format with.
const std::map<std::string, std::string> kToolOf = {
    {"gzip", "gzip -c"}, {"zlib", "pigz -z -c"}, {"xz", "xz -c"}, {"zstd", "zstd -q -c"}, {"bzip2", "bzip2 -c"},
};

// The lines of one option's entry in a help text, from its name to the next
// option or the end of the list.
std::string OptionEntry(const std::string& help, const std::string& option)
{
    const size_t at = help.find("  " + option + " ");
    if (at == std::string::npos)
        return {};
    const size_t end = std::min(help.find("\n  -", at + 1), help.find("\n\n", at + 1));
    return help.substr(at, end == std::string::npos ? std::string::npos : end - at);
}

TEST(CliHelp, NamesEveryJobAndOnlyThose)
{
    const std::string help = Help("");
    for (const auto& command : kCommands)
        EXPECT_NE(help.find("\n  " + command + " "), std::string::npos) << command << " missing from:\n" << help;
    // The program's own line says what it does, as its commands do.
    const std::string line = help.substr(0, help.find('\n'));
    for (const auto& [verb, command] : std::map<std::string, std::string>{
             {"back up", "backup"}, {"restore", "restore"}, {"erase", "erase"}, {"verify", "verify"}, {"copy", "copy"}})
        EXPECT_TRUE(NamesWord(line, verb)) << verb << " (" << command << ") not in: " << line;

    // `drives` names the commands that take one of its drives: those whose
    // usage has a DRIVE.
    const std::string drives = Help("drives");
    const std::string summary = drives.substr(0, drives.find('\n'));
    for (const auto& command : kCommands) {
        if (command == "drives")
            continue;
        const std::string help = Help(command);
        const size_t at = help.find("Usage:");
        const std::string usage = help.substr(at, help.find('\n', at) - at);
        EXPECT_EQ(NamesWord(summary, command), NamesWord(usage, "DRIVE"))
            << "drives --help: \"" << summary << "\"; " << command << ": \"" << usage << "\"";
    }
}

// restore and copy --decompress name exactly the formats the program reads,
// and each of them, made by its usual tool, really decompresses.
TEST(CliHelp, DecompressionNamesTheFormatsItReads)
{
    const std::set<std::string> read = FormatsRead();
    const std::string restore = Help("restore");
    const std::string decompress = OptionEntry(Help("copy"), "--decompress");
    ASSERT_FALSE(decompress.empty());
    EXPECT_EQ(FormatsNamed(restore), read) << restore;
    EXPECT_EQ(FormatsNamed(decompress), read) << decompress;

    TTempDir dir;
    const std::string data = "the card's bytes, some of them repeated, repeated, repeated\n";
    WriteFileBytes(dir / "data", std::vector<uint8_t>(data.begin(), data.end()));
    for (const auto& format : read) {
        ASSERT_TRUE(kToolOf.count(format)) << format;
        const std::string image = dir / ("image." + format);
        ASSERT_EQ(RunCommand(kToolOf.at(format) + " < " + ShellQuote(dir / "data") + " > " + ShellQuote(image)), 0)
            << format;
        const auto run = RunCli("copy " + ShellQuote(image) + " " + ShellQuote(dir / "out") + " --decompress --yes --quiet");
        EXPECT_EQ(run.Status, 0) << format << ": " << run.Output;
        EXPECT_EQ(ReadFileBytes(dir / "out"), ReadFileBytes(dir / "data")) << format;
    }
}

// A backup and copy --compress write gzip, and their help names no other
// format; --level lists the program's own level names.
TEST(CliHelp, CompressionNamesWhatItWrites)
{
    const std::string backup = Help("backup");
    EXPECT_EQ(FormatsNamed(backup), std::set<std::string>{"gzip"}) << backup;
    EXPECT_EQ(FormatsNamed(OptionEntry(Help("copy"), "--compress")), std::set<std::string>{"gzip"});
    // --level names every level, singly or as a range "Level1 to Level9",
    // and nothing else.
    std::vector<std::string> levels;
    for (int i = 0; i < kCompressionLevelCount; ++i)
        levels.push_back(CompressionLevelName(static_cast<TCompressionLevel>(i)));
    std::string entry = OptionEntry(backup, "--level");
    entry = entry.substr(entry.find(':') + 1);
    std::vector<bool> named(levels.size());
    std::istringstream words(entry);
    size_t last = 0;
    bool range = false;
    for (std::string word; words >> word;) {
        while (!word.empty() && (word.back() == ',' || word.back() == '.'))
            word.pop_back();
        if (word == "or" || word == "to") {
            range = word == "to";
            continue;
        }
        const size_t at = std::find(levels.begin(), levels.end(), word) - levels.begin();
        ASSERT_LT(at, levels.size()) << "not a level: " << word << " in" << entry;
        for (size_t i = range ? last : at; i <= at; ++i)
            named[i] = true;
        last = at;
        range = false;
    }
    for (size_t i = 0; i < levels.size(); ++i)
        EXPECT_TRUE(named[i]) << levels[i] << " missing from" << entry;

    TTempDir dir;
    const std::string env = "DRIVEWRIGHT_DRIVES=" + ShellQuote("E=" + (dir / "card.img") + ",size=64K");
    const auto run = RunCli("backup E " + ShellQuote(dir / "card.img.gz") + " --yes --quiet", "", env);
    ASSERT_EQ(run.Status, 0) << run.Output;
    const auto image = ReadFileBytes(dir / "card.img.gz");
    EXPECT_EQ(CompressedFormatOf(image.data(), image.size()), cfGzip);
}

// What help must never say: that a cut gzip image is complete (it gets no
// trailer, so gzip -t refuses it), or CLI11's own notation for flag pairs
// and defaults ("--verify,--no-verify{false}").
TEST(CliHelp, SaysNothingTheProgramContradicts)
{
    for (const auto& command : kCommands) {
        const std::string help = Help(command);
        for (const char* claim : {"complete member", "gzip -t accepts", "closed as a complete"})
            EXPECT_EQ(help.find(claim), std::string::npos) << command << " says \"" << claim << "\"";
        for (const char* notation : {"{false}", "{true}", ",--no-", ",!--"})
            EXPECT_EQ(help.find(notation), std::string::npos) << command << " shows " << notation << ":\n" << help;
    }
    EXPECT_NE(Help("backup").find("no trailer"), std::string::npos);
    const std::string restore = Help("restore");
    EXPECT_NE(OptionEntry(restore, "--verify").find("the default"), std::string::npos) << restore;
    EXPECT_FALSE(OptionEntry(restore, "--no-verify").empty()) << restore;
}

} // namespace
