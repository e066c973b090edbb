// One image onto several cards at once, on real loop devices. Guards against
// a card getting other bytes than the image (a ring slot reused too early, a
// tail lost), a failing or pulled card taking the others down or passing as
// restored, a slow card letting memory grow with the image, and a Ctrl+C
// that leaves a writer running or reports counts the cards do not hold.
#include "cli/CliSupport.h"
#include "compression/FormatFixtures.h"
#include "support/FaultFs.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <regex>

using namespace testsupport;
using namespace gzfixture;

namespace {

constexpr int64_t kMiB = 1 << 20;

// Cards behind loop devices, each prefilled with its own garbage, named to
// the program by DRIVEWRIGHT_DRIVES as E:, F:, ...
class CardSet {
public:
    // Plain cards over files; faulty ones over a FUSE file each.
    void AddPlain(size_t bytes)
    {
        const std::string path = FDir / ("card" + std::to_string(FLoops.size()));
        WriteFileBytes(path, PatternBytes(bytes, 100 + static_cast<uint32_t>(FLoops.size())));
        Add(path);
    }
    TFaultFs& AddFaulty(const TFaultFsOptions& options)
    {
        FFaults.push_back(std::make_unique<TFaultFs>(options));
        // Behind the file system's back: its faults are for the restore.
        WriteFileBytes(FFaults.back()->BackingPath(), PatternBytes(static_cast<size_t>(options.SizeBytes), 7));
        Add(FFaults.back()->FilePath());
        return *FFaults.back();
    }
    std::string Letters() const
    {
        std::string letters;
        for (size_t i = 0; i < FLoops.size(); ++i)
            letters += std::string(letters.empty() ? "" : " ") + Letter(i);
        return letters;
    }
    static char Letter(size_t card) { return static_cast<char>('E' + card); }
    const std::string& Device(size_t card) const { return FLoops[card]->Device(); }
    std::string Name(size_t card) const { return std::string(1, Letter(card)) + ": (" + Device(card) + ")"; }
    // The first count bytes the card holds, read past the cache.
    TBytes Head(size_t card, size_t count) const
    {
        TBytes bytes(count);
        std::ifstream in(Device(card), std::ios::binary);
        in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(count));
        bytes.resize(static_cast<size_t>(in.gcount()));
        return bytes;
    }
    // Sets DRIVEWRIGHT_DRIVES for the programs this test starts.
    void Publish() const
    {
        std::string drives;
        for (size_t i = 0; i < FLoops.size(); ++i)
            drives += std::string(drives.empty() ? "" : ";") + Letter(i) + "=" + Device(i);
        ::setenv("DRIVEWRIGHT_DRIVES", drives.c_str(), 1);
    }
    const std::string& Dir() const { return FDir.Path(); }

private:
    void Add(const std::string& backing) { FLoops.push_back(std::make_unique<TLoopDevice>(backing)); }

    TTempDir FDir;
    std::vector<std::unique_ptr<TFaultFs>> FFaults;
    std::vector<std::unique_ptr<TLoopDevice>> FLoops; // detached before their files go
};

std::string RunCli(const std::string& arguments, int* status, const std::string& wrapper = "")
{
    std::string output;
    *status = RunCommand(wrapper + ShellQuote(CliPath()) + " " + arguments + " 2>&1", &output);
    return output;
}

// The bytes a card's outcome line says it took.
int64_t CountedBytes(const std::string& output, const std::string& name)
{
    const std::regex line(std::regex_replace(name, std::regex(R"([()/.])"), R"(\$&)") + R"(: .*\((\d+) bytes)");
    std::smatch match;
    if (!std::regex_search(output, match, line))
        return -1;
    return std::stoll(match[1]);
}

TEST(RestoreOntoCards, EveryCardGetsTheImageByteForByteInEveryFormat)
{
    DW_REQUIRE_ROOT();
    const TBytes data = MixedBytes(5 * kMiB + 4321, 11); // a tail off the sectors
    const struct {
        const char* Tool; // empty: a raw image
        size_t Cards;
    } cases[] = {{"", 3}, {"gzip -c", 4}, {"xz -c -T2", 5}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(*c.Tool ? c.Tool : "raw") + ", " + std::to_string(c.Cards) + " cards");
        CardSet cards;
        for (size_t i = 0; i < c.Cards; ++i)
            cards.AddPlain(8 * kMiB);
        cards.Publish();
        const std::string image = cards.Dir() + "/image";
        WriteFileBytes(image, *c.Tool ? ToolOutput(c.Tool, data) : data);
        int status = -1;
        const std::string output = RunCli("restore " + ShellQuote(image) + " " + cards.Letters() + " --yes", &status);
        ASSERT_EQ(status, 0) << output;
        EXPECT_NE(output.find("Restore completed successfully."), std::string::npos) << output;
        for (size_t i = 0; i < c.Cards; ++i) {
            EXPECT_EQ(cards.Head(i, data.size()), data) << cards.Name(i);
            EXPECT_NE(output.find(cards.Name(i) + ": restored, " + std::to_string(data.size()) +
                                  " bytes written and verified"),
                      std::string::npos)
                << output;
        }
        // What follows the image on a card stays as it was.
        EXPECT_EQ(cards.Head(0, data.size() + 4096).back(), PatternBytes(8 * kMiB, 100)[data.size() + 4095]);
    }
}

TEST(RestoreOntoCards, AFailingAndAPulledCardAreNamedAndTheOthersSucceed)
{
    DW_REQUIRE_ROOT();
    DW_REQUIRE_FAULTFS();
    const TBytes data = MixedBytes(24 * kMiB, 12);
    CardSet cards;
    cards.AddPlain(32 * kMiB);
    cards.AddFaulty({.SizeBytes = 32 * kMiB, .FailWriteAfterBytes = 3 * kMiB});
    cards.AddPlain(32 * kMiB);
    // Slow enough to be pulled while it writes.
    TFaultFs& pulled = cards.AddFaulty({.SizeBytes = 32 * kMiB, .WriteDelayMicros = 20000});
    cards.Publish();
    const std::string image = cards.Dir() + "/image.gz";
    WriteFileBytes(image, ToolOutput("gzip -c", data));

    TCliProcess cli({"restore", image, "E", "F", "G", "H", "--yes"}, cards.Dir() + "/out");
    // Pulled once a few MiB reached it.
    bool seen = false;
    for (int i = 0; i < 3000 && !seen; ++i) {
        std::ifstream backing(pulled.BackingPath(), std::ios::binary);
        backing.seekg(2 * kMiB);
        seen = backing.get() == static_cast<int>(data[2 * kMiB]);
        if (!seen)
            ::usleep(10000);
    }
    ASSERT_TRUE(seen) << "the slow card never got 2 MiB";
    pulled.Vanish();
    const int status = cli.WaitFor(120);
    const std::string output = cli.Output();
    EXPECT_EQ(status, 1) << output;
    for (size_t good : {0, 2}) {
        EXPECT_EQ(cards.Head(good, data.size()), data) << cards.Name(good);
        EXPECT_NE(output.find(cards.Name(good) + ": restored, " + std::to_string(data.size()) +
                              " bytes written and verified"),
                  std::string::npos)
            << output;
    }
    for (size_t bad : {1, 3})
        EXPECT_NE(output.find(cards.Name(bad) + ": Unable to write data to output"), std::string::npos) << output;
    EXPECT_NE(output.find("Restore failed on 2 of 4 drives."), std::string::npos) << output;
}

TEST(RestoreOntoCards, ASlowCardHoldsTheRingNotMemoryAndCorruptsNothing)
{
    DW_REQUIRE_ROOT();
    DW_REQUIRE_FAULTFS();
    // Far more than the ring: were the fast cards let ahead, memory would
    // grow towards this.
    const TBytes data = MixedBytes(64 * kMiB, 13);
    CardSet cards;
    cards.AddPlain(64 * kMiB);
    cards.AddFaulty({.SizeBytes = 64 * kMiB, .WriteDelayMicros = 4000});
    cards.AddPlain(64 * kMiB);
    cards.Publish();
    const std::string image = cards.Dir() + "/image.gz";
    WriteFileBytes(image, ToolOutput("gzip -c", data));
    // GNU time prints the peak resident memory in KiB as the last line.
    int status = -1;
    const std::string output = RunCli("restore " + ShellQuote(image) + " E F G --yes", &status, "/usr/bin/time -f %M ");
    ASSERT_EQ(status, 0) << output;
    const int64_t peakKiB = std::stoll(output.substr(output.find_last_of('\n', output.size() - 2) + 1));
    EXPECT_LT(peakKiB, 40 * 1024) << "the 8 MiB ring, the decoder and the program itself";
    RecordProperty("PeakKiB", std::to_string(peakKiB));
    for (size_t i = 0; i < 3; ++i)
        EXPECT_EQ(cards.Head(i, data.size()), data) << cards.Name(i);
}

TEST(RestoreOntoCards, CtrlCStopsEveryWriterAndEachCardHoldsWhatItsLineCounts)
{
    DW_REQUIRE_ROOT();
    DW_REQUIRE_FAULTFS();
    const TBytes data = MixedBytes(48 * kMiB, 14);
    CardSet cards;
    for (int i = 0; i < 3; ++i)
        cards.AddFaulty({.SizeBytes = 48 * kMiB, .WriteDelayMicros = 5000 * (i + 1)});
    cards.Publish();
    const std::string image = cards.Dir() + "/image";
    WriteFileBytes(image, data);
    TCliProcess cli({"restore", image, "E", "F", "G", "--yes"}, cards.Dir() + "/out");
    ASSERT_TRUE(WaitUntilCatching(cli.Pid(), SIGINT));
    ::usleep(500000);
    cli.Signal(SIGINT);
    const int status = cli.WaitFor(30);
    const std::string output = cli.Output();
    ASSERT_EQ(status, 1) << "every writer stops at its next block:\n" << output;
    EXPECT_NE(output.find("User cancelled operation."), std::string::npos) << output;
    for (size_t i = 0; i < 3; ++i) {
        const int64_t counted = CountedBytes(output, cards.Name(i));
        ASSERT_GE(counted, 0) << output;
        EXPECT_LT(counted, static_cast<int64_t>(data.size())) << cards.Name(i) << " was not stopped";
        const TBytes head = cards.Head(i, static_cast<size_t>(counted));
        EXPECT_TRUE(std::equal(head.begin(), head.end(), data.begin())) << cards.Name(i);
    }
}

} // namespace
