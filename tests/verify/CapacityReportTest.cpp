// The analysis report is the only place the program says whether a card is
// genuine. Its faults: a verdict on the wrong side of a threshold, a size or
// size class rounded the wrong way, a missing or extra line (people compare
// reports and scripts read them), an analysis written for a run that failed
// or was cancelled, a closing message that does not match the outcome.
#include "VerifyFixtures.h"

#include "engine/HostMessages.h"
#include "platform/File.h"
#include "storage/DateTime.h"
#include "support/ScriptedHost.h"
#include "support/TestSupport.h"
#include "verify/CapacityReport.h"
#include "verify/VerifyJob.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <regex>

using namespace testsupport;
using namespace verifytest;

namespace {

// Both closing messages are compared through UnwrapMessageText, in the form the scripted host
// records message texts.
constexpr const char* kCompleted = "Operation complete. \r\n\r\nPlease see analysis report for full results.";
constexpr const char* kFailed = "Operation failed to complete. \r\n\r\nPlease see analysis report for full results.";

// The report of one run with every time replaced by <time>, after checking
// that it reads as one (C locale: hours, minutes, seconds).
struct TRun {
    // The result RunVerification returned for the run.
    TVerifyResult Result;
    // The report lines in the order the job emitted them, with times and the speed class line
    // replaced by placeholders.
    std::vector<std::string> Lines;
};

// Runs drive E, the letter CardLines expects in its first line; quickCheck selects the quick check
// and with it the block size and the extra note line.
TRun Verify(bool quickCheck)
{
    TRun run;
    // The callback appends each line as it is emitted, so whole reports can be compared line for
    // line.
    run.Result = RunVerification('E', quickCheck, [&](const std::string& line) { run.Lines.push_back(line); });
    // Static, so the pattern is compiled once for every run; group 1 keeps the label and group 2
    // holds the time that gets checked.
    static const std::regex timed("^(Time taken for stage [12]: |Total time taken: )(.*)$");
    // A file's speed depends on the machine: the class line's shape is checked.
    static const std::regex speedClass("^Sustained write \\d+\\.\\d MB/s \\(minimum over the card\\): meets .*$");
    for (auto& line : run.Lines) {
        std::smatch match;
        if (std::regex_match(line, match, timed)) {
            // A badly shaped time such as "1:05" would still be replaced below, so the
            // whole-report comparison could not catch it; this expectation does.
            EXPECT_TRUE(std::regex_match(match[2].str(), std::regex("\\d\\d:\\d\\d:\\d\\d"))) << line;
            line = match[1].str() + "<time>";
        }
        // Runs after the time replacement; a line that matches neither pattern is left as emitted.
        if (std::regex_match(line, speedClass))
            line = "<speed class>";
    }
    return run;
}

// The lines about a virtual card up to the stages: it answers as a card of
// 255 heads and 63 sectors per track, with one FAT32 partition.
std::vector<std::string> CardLines(int64_t sizeBytes = 8 * kMiB)
{
    // Cylinders are whole units of 255 * 63 * 512 = 8,225,280 bytes, truncated: 8 MiB gives 1
    // cylinder and 2 or 4 MiB give 0.
    const int64_t cylinders = sizeBytes / (255 * 63 * 512);
    // So the geometry total is below the partition length, e.g. 8,225,280 against 8,388,608 for
    // the default card.
    const int64_t total = cylinders * 255 * 63 * 512;
    // Formats a count the way the report does, e.g. 8388608 becomes "8388608 (8 MB)".
    const auto size = [](int64_t bytes) { return std::to_string(bytes) + " (" + SizeText(bytes) + ")"; };
    return {
        "Verifying capacity of drive: E:",
        "Determining disk geometry...",
        "Drive reports:",
        "  Cylinders          : " + std::to_string(cylinders),
        "  Media type         : 0x0B (Removable media other than floppy.)",
        "  Tracks per cylinder: 255",
        "  Sectors per track  : 63",
        "  Bytes per sector   : 512",
        "  Total bytes (cylinders * tracks * sectors * bps): " + size(total),
        "Determining partition information...",
        "Drive reports:",
        "  Starting offset     : 0",
        "  Partition length    : " + size(sizeBytes),
        "  Hidden sectors      : 0",
        "  Partition number    : 1",
        "  Partition type      : 0x0C",
        "  Boot indicator      : Inactive",
        "  Recognized partition: TRUE",
        "  Rewrite partition   : FALSE",
        "Verifying reported capacity...",
        "Stage 1: Writing data...",
    };
}

// The note printed between the analysis and the summary; its third item appears only after a quick
// check.
std::vector<std::string> NoteLines(bool quickCheck)
{
    std::vector<std::string> lines{
        "",
        "Note: The *actual* capacity of the drive shown above may well be less than was claimed when it was sold "
        "to you as (e.g. a 64MB drive may be reported here as only having 61MB of storage.",
        "This is \"normal\", and can be caused by several things:",
        "1) Manufacturers pretending that there are 1,000,000 bytes to the MB instead of 1,048,576. This is "
        "pretty \"normal\" in the industry and done to make products sound better than they actually are",
        "2) Slight errors of a few KB in the testing process due to only checking the partition area of the drive "
        "selected. The MBR (incl partition table) would probably add another 16K or so",
    };
    if (quickCheck)
        lines.push_back("3) Opting to perform a quick check, as opposed to using this utility's more thorough "
                        "option. This can introduce an error of up to 1MB");
    // Two blank lines separate the note from the summary.
    lines.insert(lines.end(), {"", ""});
    return lines;
}

// Both the total time and the speed class line are placeholders, matching what Verify substitutes.
std::vector<std::string> SummaryLines(const std::string& verdict, const std::string& sizeClass)
{
    return {"Summary", "=======", "", verdict, "", "This device SHOULD have been sold to you as a " + sizeClass + " device.",
            "", "Total time taken: <time>", "", "", "<speed class>"};
}

// Concatenates the parts in order, so an empty part such as a missing write error adds no line.
std::vector<std::string> Join(std::initializer_list<std::vector<std::string>> parts)
{
    std::vector<std::string> all;
    for (const auto& part : parts)
        all.insert(all.end(), part.begin(), part.end());
    return all;
}

} // namespace

// --- Formatting ---

TEST(ReportFormatting, SizeTextCutsToTheLargestUnitUpToMB)
{
    // Each value is truncated in the largest unit up to MB: 1048575 gives 1023 KB rather than
    // 1024, 1000000000 / 1048576 = 953.67 gives 953 MB, and 8 GiB stays 8192 MB.
    const std::pair<int64_t, const char*> cases[] = {
        {0, "0 bytes"},         {512, "512 bytes"},         {1023, "1023 bytes"},     {1024, "1 KB"},
        {1048575, "1023 KB"},   {1048576, "1 MB"},          {1000000000, "953 MB"},   {4000000000, "3814 MB"},
        {8388608, "8 MB"},      {8589934592, "8192 MB"},
    };
    for (const auto& [value, text] : cases)
        EXPECT_EQ(SizeText(value), text) << value;
}

TEST(ReportFormatting, SizeClassAllowsTwoMiBBelowEachDecimalBound)
{
    // A class starts 2,097,152 bytes below its decimal bound: 16,000,000 − 2,097,152 = 13,902,848
    // is "16 MB" and one byte less is "<16 MB"; 997,902,848 = 1,000,000,000 − 2 MiB is the first
    // "1 GB" value.
    const std::pair<int64_t, const char*> cases[] = {
        {0, "<16 MB"},
        {16000000 - 2097152 - 1, "<16 MB"},
        {16000000 - 2097152, "16 MB"},
        {31999999 - 2097152, "16 MB"},
        {64000000 - 2097152, "64 MB"},
        {997902847, "512 MB"},
        {997902848, "1 GB"},
        {3904897024, "2 GB"},
        {4000000000 - 2097152, "4 GB"},
        {5000000000 - 2097152 - 1, "4 GB"},
        {5000000000 - 2097152, ">4 GB"},
        {int64_t{64} << 30, ">4 GB"},
    };
    for (const auto& [value, text] : cases)
        EXPECT_EQ(SizeClassText(value), text) << value;
}

TEST(ReportFormatting, ElapsedTimeReadsAsATimeOfDayInTheUsersFormat)
{
    // Fixes the user's format to the C locale's two-digit hours, minutes and seconds.
    TScopedEnv c("LC_ALL", "C");
    // Times are counted in days, so one second is 1/86400 of a day.
    constexpr double kSecond = 1.0 / 86400;
    // A start that is not a whole day, so fractional parts of the start and the end both take part
    // in the difference.
    const double since = 45000.25;
    // Seconds are cut after rounding to milliseconds: 59.9996 s becomes 60.000 s and shows
    // 00:01:00, while 59.9994 s becomes 59.999 s and shows 00:00:59.
    const std::pair<double, const char*> cases[] = {
        {0, "00:00:00"},
        {(5 * 60 + 23) * kSecond, "00:05:23"},
        {-(5 * 60 + 23) * kSecond, "00:05:23"}, // the difference counts, whichever comes first
        {59.9996 * kSecond, "00:01:00"},        // rounded to milliseconds first
        {59.9994 * kSecond, "00:00:59"},
        {(13 * 3600 + 1) * kSecond, "13:00:01"},
        {1 + 2 * 3600 * kSecond, "02:00:00"}, // whole days are left out
    };
    for (const auto& [elapsed, text] : cases)
        EXPECT_EQ(ElapsedText(since, since + elapsed), text) << elapsed;
}

// --- Whole runs ---

// Each run ends with its closing message, answered OK.
class ReportRun : public ::testing::Test {
protected:
    // Queues one OK answer for the closing message of the single run that most tests make.
    void SetUp() override { Host.Answer({mrOk}); }
    // Keeps the report's times in the shape Verify checks.
    TScopedEnv C{"LC_ALL", "C"};
    // Records the messages shown and the progress windows the run opens.
    TScriptedHost Host;
};

TEST_F(ReportRun, GenuineCardReportsEveryLine)
{
    // A second OK, because the loop makes two runs and each ends with a closing message.
    Host.Answer({mrOk});
    for (const bool quick : {true, false}) {
        SCOPED_TRACE(quick);
        // A fresh 8 MiB card in each pass, so the second run does not start from the first run's
        // pattern.
        TVirtualCard card(8 * kMiB);
        const TRun run = Verify(quick);
        // Every byte written is read back, and 8,388,608 is below 13,902,848, so the size class is
        // "<16 MB".
        EXPECT_EQ(run.Lines, Join({CardLines(),
                                   {"Max bytes writable: 8388608 (8 MB)", "Time taken for stage 1: <time>",
                                    "Stage 2: Reading and verifying data...",
                                    "Verified max bytes writable: 8388608 (8 MB)", "Time taken for stage 2: <time>",
                                    "All data written could be read back correctly",
                                    "Drive appears to be an authentic: 8 MB drive"},
                                   NoteLines(quick),
                                   SummaryLines("The capacity this drive reports itself as having is accurate.",
                                                "<16 MB")}));
        EXPECT_EQ(run.Result.Outcome, voCompleted);
        EXPECT_FALSE(run.Result.Fake || run.Result.Near);
        // The medium holds the pattern laid out with the block size of the mode used.
        EXPECT_EQ(ReadFileBytes(card.File), PatternOnMedium(8 * kMiB, VerifyBlockBytes(quick)));
    }
    // One completed message per pass, in order.
    EXPECT_EQ(Host.MessageTexts(), (std::vector<std::string>{UnwrapMessageText(kCompleted), UnwrapMessageText(kCompleted)}));
    // Only the first message's type and buttons are checked: information, with a single OK button.
    EXPECT_EQ(Host.Messages()[0].Type, mtInformation);
    EXPECT_EQ(Host.Messages()[0].Buttons, Buttons({mbOK}));
}

// One case of the analysis: the card's behaviour and every line and flag it must produce.
struct TBranchCase {
    const char* Name;
    bool Quick;
    std::string Options;      // counterfeit options of the 8 MiB card
    int64_t WriteLimit;       // the card refuses writes from here on; -1: never
    // The counts that stage 1 and stage 2 must report.
    int64_t Written, Verified;
    std::vector<std::string> Analysis; // the lines after "Time taken for stage 2: "
    // The summary's verdict line, one of the constants below.
    std::string Verdict;
    std::string SizeClass;
    // The flags the result must carry; the cases never set both at once.
    bool Fake, Near;
};

// Inherits ReportRun's SetUp, so each case has its OK answer for the closing message.
class ReportBranch : public ReportRun, public ::testing::WithParamInterface<TBranchCase> {};

TEST_P(ReportBranch, JudgesTheCountsAsTheThresholdsSay)
{
    const auto& c = GetParam();
    TVirtualCard card(8 * kMiB, c.Options);
    // Empty unless the case limits writes; the limit then lasts for the run only.
    std::optional<TWriteLimit> limit;
    if (c.WriteLimit >= 0)
        limit.emplace(c.WriteLimit);
    const TRun run = Verify(c.Quick);
    // Drops the write limit as soon as the run ends, before the lines are checked.
    limit.reset();

    const auto size = [](int64_t bytes) { return std::to_string(bytes) + " (" + SizeText(bytes) + ")"; };
    // A card that refuses writes before its end names the error after the count.
    std::vector<std::string> writeError;
    // The error line comes right after the "Max bytes writable" line, as the expected order below
    // shows.
    if (c.WriteLimit >= 0)
        writeError.push_back("+++ Write error at byte " + std::to_string(c.WriteLimit) + ": File too large");
    // Order: card lines, stage 1 count, optional write error, stage timings, analysis, note and
    // summary.
    EXPECT_EQ(run.Lines, Join({CardLines(), {"Max bytes writable: " + size(c.Written)}, writeError,
                               {"Time taken for stage 1: <time>", "Stage 2: Reading and verifying data...",
                                "Verified max bytes writable: " + size(c.Verified), "Time taken for stage 2: <time>"},
                               c.Analysis, NoteLines(c.Quick), SummaryLines(c.Verdict, c.SizeClass)}));
    EXPECT_EQ(run.Result.Outcome, voCompleted);
    EXPECT_EQ(run.Result.Written, c.Written);
    EXPECT_EQ(run.Result.Verified, c.Verified);
    EXPECT_EQ(run.Result.Fake, c.Fake);
    EXPECT_EQ(run.Result.Near, c.Near);
}

// The verdicts are copied verbatim, spelling included, because whole reports are compared line for
// line.
const char* const kAccurate = "The capacity this drive reports itself as having is accurate.";
const char* const kNear = "The capacity this drive reports itself as having is reasonably correct.";
const char* const kFakeVerdict = "THIS DRIVE IS MISREPORTING IT'S CAPACITY AND IS PROBABLY A FAKE CARD/USB DRIVE";

// The let-slip line names the block size of the mode: 512 bytes for the thorough test and
// 1,048,576 for the quick check, as the cases use them.
std::string LetSlip(int64_t block)
{
    return "Able to write more data to the drive than we could successfully read back. This sounds a bit dodgy, "
           "though it's not unheard of with some flash cards, and is less than twice the blocksize we're using to "
           "test (" +
           std::to_string(block) + " bytes), so we'll let it slip here...";
}

// Shortfall written − verified up to twice the block is let slip: 512 and 2 × 1 MiB pass, while
// 1536 = 3 × 512 is fake; with equal counts, 1 or 2 MiB below the 8 MiB partition is near and 3
// MiB is fake.
INSTANTIATE_TEST_SUITE_P(
    Cases, ReportBranch,
    ::testing::Values(
        // The last 512 bytes read as zeros: one block short, let slip.
        TBranchCase{"OneBlockShort", false, "real=8388096,fake=zeros", -1, 8 * kMiB, 8 * kMiB - 512,
                    {LetSlip(512)}, kAccurate, "<16 MB", false, false},
        // Exactly twice the block short: still let slip, showing the block itself.
        TBranchCase{"TwoBlocksShort", true, "real=6M,fake=zeros", -1, 8 * kMiB, 6 * kMiB, {LetSlip(1048576)},
                    kAccurate, "<16 MB", false, false},
        TBranchCase{"MoreThanTwoBlocksShort", false, "real=8387072,fake=zeros", -1, 8 * kMiB, 8 * kMiB - 1536,
                    {"+++ POSSIBLE FAKE: Unable to read all data written to drive"}, kFakeVerdict, "<16 MB", true,
                    false},
        // A card that stores only 3 MiB and drops the rest.
        TBranchCase{"DropsBeyondItsRealSize", true, "real=3M,fake=zeros", -1, 8 * kMiB, 3 * kMiB,
                    {"+++ POSSIBLE FAKE: Unable to read all data written to drive"}, kFakeVerdict, "<16 MB", true,
                    false},
        // Both counts 1 MiB, or 2 MiB, below the partition: reasonable.
        TBranchCase{"OneMiBBelowThePartition", false, "", 7 * kMiB, 7 * kMiB, 7 * kMiB,
                    {"All data written could be read back correctly",
                     "Drive can read/write slightly less than it reports, but within reasonable boundaries for a 8 "
                     "MB drive"},
                    kNear, "<16 MB", false, true},
        TBranchCase{"TwoMiBBelowThePartition", true, "", 6 * kMiB, 6 * kMiB, 6 * kMiB,
                    {"All data written could be read back correctly",
                     "Drive can read/write slightly less than it reports, but within reasonable boundaries for a 8 "
                     "MB drive"},
                    kNear, "<16 MB", false, true},
        // 3 MiB below: misreporting.
        TBranchCase{"ThreeMiBBelowThePartition", true, "", 5 * kMiB, 5 * kMiB, 5 * kMiB,
                    {"All data written could be read back correctly",
                     "+++ POSSIBLE FAKE: Drive reports itself as a 8 MB drive, but is actually only a 5 MB drive"},
                    kFakeVerdict, "<16 MB", true, false}),
    [](const auto& info) { return info.param.Name; });

// With writes refused from byte 0, stage 1 writes nothing, so the run fails before stage 2, with
// no analysis, note or summary.
TEST_F(ReportRun, NothingWritableFailsWithoutAnalysis)
{
    TVirtualCard card(2 * kMiB);
    // Declared outside the block, so the write limit ends before the lines are checked.
    TRun run;
    {
        TWriteLimit refuse(0);
        run = Verify(true);
    }
    // "Unable to write data" comes before the zero count; on a 2 MiB card the geometry shows 0
    // cylinders and 0 total bytes.
    EXPECT_EQ(run.Lines, Join({CardLines(2 * kMiB),
                               {"+++ Unable to write data", "Max bytes writable: 0 (0 bytes)",
                                "+++ Write error at byte 0: File too large", "Time taken for stage 1: <time>", "",
                                "Operation failed to complete"}}));
    EXPECT_EQ(run.Result.Outcome, voFailed);
    EXPECT_EQ(Host.MessageTexts(), std::vector<std::string>{UnwrapMessageText(kFailed)});
    EXPECT_EQ(Host.Progress().size(), 1u) << "stage 2 does not run";
}

// When the drive cannot be opened, the report has neither a count nor a write error line, and the
// card's bytes stay unchanged.
TEST_F(ReportRun, CardHeldByAnotherProgramFails)
{
    TVirtualCard card(2 * kMiB);
    const auto before = ReadFileBytes(card.File);
    // Opened read-only and sharing nothing, so the stage's own open is refused.
    auto holder = platform::TFile::Open(card.File, platform::TAccess::acRead, platform::shNone,
                                        platform::TDisposition::dpOpenExisting);
    const TRun run = Verify(true);
    EXPECT_EQ(run.Lines, Join({CardLines(2 * kMiB),
                               {"+++ Unable to write data", "Time taken for stage 1: <time>", "",
                                "Operation failed to complete"}}));
    EXPECT_EQ(Host.MessageTexts(), std::vector<std::string>{UnwrapMessageText(kFailed)});
    holder.Close(); // Windows lets nobody read a file held without sharing
    // Checked after the holder is closed, so the file can be read again.
    EXPECT_EQ(ReadFileBytes(card.File), before);
}

// Another card in the reader when stage 2 opens the drive is not the card
// stage 1 wrote, even one that holds the same bytes: judging it would give
// the first card a verdict it never earned. The run fails as for a pulled card.
TEST_F(ReportRun, AnotherCardInStage2IsNeverJudged)
{
    TVirtualCard card(2 * kMiB);
    // Replaces the card while the second progress window is being created, i.e. as stage 2 starts.
    struct TSwappingHost : TScriptedHost {
        std::string File;
        std::unique_ptr<IProgressWindow> CreateProgress() override
        {
            // Exactly one window exists then: the window of stage 1.
            if (Progress().size() == 1) {
                // Copies the card's bytes to a new file, so the content is identical but the file
                // is not the same one.
                WriteFileBytes(File + ".other", ReadFileBytes(File));
                // The rename puts the copy at the card's path, replacing the file that stage 1
                // wrote.
                std::filesystem::rename(File + ".other", File);
            }
            // Then opens the progress window as usual.
            return TScriptedHost::CreateProgress();
        }
    } host;
    host.File = card.File;
    // The answer for the failure message of this run.
    host.Answer({mrOk});
    const TRun run = Verify(true);
    // Stage 2 reports the read failure and the removal, with no verified count and no analysis.
    EXPECT_EQ(run.Lines, Join({CardLines(2 * kMiB),
                               {"Max bytes writable: 2097152 (2 MB)", "Time taken for stage 1: <time>",
                                "Stage 2: Reading and verifying data...", "+++ Unable to read data",
                                "+++ The drive was removed before the operation finished.",
                                "Time taken for stage 2: <time>", "", "Operation failed to complete"}}));
    EXPECT_EQ(run.Result.Outcome, voFailed);
    // The swap counts as a removed drive, the same as a pulled card.
    EXPECT_TRUE(run.Result.DriveRemoved);
}

TEST_F(ReportRun, CancelInEitherStageEndsWithoutAnalysis)
{
    for (const size_t stage : {1u, 2u}) {
        SCOPED_TRACE(stage);
        TVirtualCard card(4 * kMiB);
        // Cancels during the given stage.
        TCancelStageHost host(stage, 3);
        host.Answer({mrOk});
        const TRun run = Verify(true);
        std::vector<std::string> expected = CardLines(4 * kMiB);
        // A cancel in stage 1 prints no count, while a cancel in stage 2 prints stage 1's count
        // and the stage 2 heading but no verified count.
        if (stage == 1)
            expected.insert(expected.end(), {"Time taken for stage 1: <time>"});
        else
            expected.insert(expected.end(),
                            {"Max bytes writable: 4194304 (4 MB)", "Time taken for stage 1: <time>",
                             "Stage 2: Reading and verifying data...", "Time taken for stage 2: <time>"});
        // Both cases end with the same two lines and no analysis.
        expected.insert(expected.end(), {"", "Operation cancelled by user"});
        EXPECT_EQ(run.Lines, expected);
        EXPECT_EQ(run.Result.Outcome, voCancelled);
        // The cancel message, not the message of a failed run.
        EXPECT_EQ(host.MessageTexts(), std::vector<std::string>{"Operation cancelled."});
        // One window per stage reached, so after a stage 1 cancel stage 2 never opens.
        EXPECT_EQ(host.Progress().size(), stage);
    }
}
