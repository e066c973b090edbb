// A whole-drive erase that says "Overwrite complete." must have left on the
// medium what it wrote. A card that drops writes, wraps at its real size,
// returns zeros past it or fails its reads takes every write without a word,
// so only reading it back shows it: the first bad byte must be the exact one
// and the count of bad blocks right, and the erase must fail with it. After
// the passes, a discard must really release the blocks (the loop device's
// backing file loses them), and a trim after a free-space wipe must release
// what the fill files held. These run on real loop devices, over faultfs
// fakes and sparse files.
#include "EraseTestSupport.h"
#include "erase/EraseJob.h"
#include "erase/Random.h"
#include "erase/Shredder.h"
#include "storage/DriveList.h"
#include "support/FaultFs.h"
#include "support/ScriptedHost.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace erasetest;
using namespace testsupport;

namespace {

constexpr int64_t kMiB = 1048576;
const std::string kDrive = "\\\\.\\E:";

int64_t AllocatedBytes(const std::string& path)
{
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 ? static_cast<int64_t>(info.st_blocks) * 512 : -1;
}

// Holds a device open read-only, so the page cache cannot be dropped when
// the erase closes it: a read-back that used the cache would see what was
// written, not what the medium holds.
class THeldOpen {
public:
    explicit THeldOpen(const std::string& path) : FFd(::open(path.c_str(), O_RDONLY)) {}
    ~THeldOpen()
    {
        if (FFd >= 0)
            ::close(FFd);
    }
    THeldOpen(const THeldOpen&) = delete;
    THeldOpen& operator=(const THeldOpen&) = delete;

private:
    int FFd;
};

// The whole drive E: through the job, confirmed; what the job showed last.
TExitStatus EraseThroughTheJob(TScriptedHost& host, TShredder& shredder, TShredMethod method,
                               TShredVerify verify = svLastPass, bool discard = false)
{
    TEraseChoice choice;
    const auto listed = ListedDriveChoice('E');
    if (!listed) {
        ADD_FAILURE() << "E: is not listed";
        return esInvalid;
    }
    choice.Drive.Choice = *listed;
    choice.EntireDrive = true;
    choice.Method = method;
    choice.Verify = verify;
    choice.Discard = discard;
    host.Answer({mrYes, mrOk});
    return Run(host, shredder, choice);
}

struct TMethodCase {
    const char* Name;
    TShredMethod Method;
};

class ReadBackMethods : public ::testing::TestWithParam<TMethodCase> {};

// Every pass of every method reads back as written from a sound device, the
// last block of each pass cut short by the device's end.
TEST_P(ReadBackMethods, EveryPassReadsBackOnASoundDevice)
{
    DW_REQUIRE_ROOT();
    TTempDir dir;
    WriteFileBytes(dir / "card.img", PatternBytes(3 * kMiB + 512, 3));
    TLoopDevice loop(dir / "card.img");
    TScopedEnv drives(platform::kDrivesVariable, "E=" + loop.Device());
    THeldOpen held(loop.Device());
    TScriptedHost host;
    TShredder shredder;
    shredder.IntMethod = GetParam().Method;
    shredder.IntPasses = 2;
    shredder.IntVerify = svEveryPass;
    ResetRandomSeedForTests();
    ASSERT_EQ(shredder.DestroyDevice(kDrive, false, true), soSuccess) << shredder.LastFailure().Detail;
    EXPECT_EQ(shredder.LastFailure().VerifyFailedAtByte, -1);
    const auto& captions = host.Progress().at(0)->Captions;
    const int32_t passes = shredder.TotalPasses();
    EXPECT_EQ(std::count_if(captions.begin(), captions.end(),
                            [](const std::string& caption) { return caption.rfind("Verifying (", 0) == 0; }),
              passes);
    EXPECT_EQ(captions.back(), "Verifying (" + MethodTitle(GetParam().Method) + " pass " + std::to_string(passes) +
                                   "/" + std::to_string(passes) + ") " + kDrive);
}

INSTANTIATE_TEST_SUITE_P(Methods, ReadBackMethods,
                         ::testing::Values(TMethodCase{"Zeros", smZeros}, TMethodCase{"Ones", smOnes},
                                           TMethodCase{"Pseudorandom", smPseudorandom},
                                           TMethodCase{"RCMP", smRCMP}, TMethodCase{"DoDE", smUSDOD_E},
                                           TMethodCase{"DoDECE", smUSDOD_ECE},
                                           TMethodCase{"Gutmann", smGutmann}),
                         [](const auto& info) { return std::string(info.param.Name); });

constexpr int64_t kCardBytes = 8 * kMiB;

// What a card that wraps at realBytes holds after one pass of block over
// all its claimed bytes: every stored byte is the last one written to it.
// Returns the first byte read back otherwise than written, and the bad blocks.
std::pair<int64_t, int64_t> WrapModel(const TShredBlock& block, int64_t realBytes)
{
    std::vector<uint8_t> stored(static_cast<size_t>(realBytes));
    for (int64_t at = 0; at < kCardBytes; ++at)
        stored[static_cast<size_t>(at % realBytes)] = block[static_cast<size_t>(at % kMiB)];
    int64_t first = -1;
    int64_t badBlocks = 0;
    for (int64_t blockStart = 0; blockStart < kCardBytes; blockStart += kMiB)
        for (int64_t at = blockStart; at < blockStart + kMiB; ++at)
            if (stored[static_cast<size_t>(at % realBytes)] != block[static_cast<size_t>(at % kMiB)]) {
                if (first < 0)
                    first = at;
                ++badBlocks;
                break;
            }
    return {first, badBlocks};
}

struct TFakeCase {
    const char* Name;
    TShredMethod Method;
    TFaultFsOptions Card;
    int64_t FirstBadByte; // -1: from the wrap model
    int64_t BadBlocks;
    bool ReadError;       // the cause is a read that failed, not other bytes
};

class ReadBackFakes : public ::testing::TestWithParam<TFakeCase> {};

// A fake card under a loop device takes every write; the erase reads it
// back, fails with the exact first bad byte and the count of bad 1 MiB
// blocks, and the job says so with its outcome and exit status.
TEST_P(ReadBackFakes, FailsAtTheFirstBadByte)
{
    DW_REQUIRE_ROOT();
    DW_REQUIRE_FAULTFS();
    const TFakeCase& c = GetParam();
    TFaultFsOptions options = c.Card;
    options.SizeBytes = kCardBytes;
    TFaultFs card(options);
    TLoopDevice loop(card.FilePath());
    TScopedEnv drives(platform::kDrivesVariable, "E=" + loop.Device());
    THeldOpen held(loop.Device());
    TScriptedHost host;
    TShredder shredder;
    ResetRandomSeedForTests();
    EXPECT_EQ(EraseThroughTheJob(host, shredder, c.Method), esFailed);

    int64_t first = c.FirstBadByte;
    int64_t badBlocks = c.BadBlocks;
    if (first < 0) {
        ResetRandomSeedForTests();
        TShredBlock block(kMiB);
        ASSERT_TRUE(FillPassData(c.Method, 1, block));
        std::tie(first, badBlocks) = WrapModel(block, c.Card.RealBytes);
        ASSERT_GE(first, 0) << "the model's card must be caught";
    }
    const TShredFailure& failure = shredder.LastFailure();
    EXPECT_EQ(failure.VerifyFailedAtByte, first);
    EXPECT_EQ(failure.BadBlocks, badBlocks);
    ASSERT_EQ(host.Messages().size(), 2u);
    const auto& outcome = host.Messages()[1];
    EXPECT_EQ(outcome.Text, "Unable to complete overwrite.\r\n\r\nVerification failed at byte " +
                                std::to_string(first) + ": " + std::to_string(badBlocks) +
                                " of 8 blocks (1048576 bytes each) did not read back as written.");
    EXPECT_EQ(outcome.Type, mtWarning);
    if (c.ReadError)
        EXPECT_NE(outcome.Detail.find("Input/output error"), std::string::npos) << outcome.Detail;
    else
        EXPECT_NE(outcome.Detail.find("other bytes than were written"), std::string::npos) << outcome.Detail;
}

INSTANTIATE_TEST_SUITE_P(
    Fakes, ReadBackFakes,
    ::testing::Values(
        TFakeCase{"OnesOnZerosBeyondRealSize", smOnes,
                  {.RealBytes = 5 * kMiB + 4096, .Fake = platform::TFakeMode::fmZeros}, 5 * kMiB + 4096, 3, false},
        TFakeCase{"PseudorandomOnAnOddWrap", smPseudorandom, {.RealBytes = 3 * kMiB + 12288}, -1, 0, false},
        TFakeCase{"ReadsFailAtAnOffset", smZeros, {.FailReadAtBytes = 6 * kMiB + 8192}, 6 * kMiB + 8192, 2, true},
        TFakeCase{"WritesLostPastAnOffset", smZeros, {.RealBytes = 5 * kMiB + 4096, .LoseWrites = true},
                  5 * kMiB + 4096, 3, false}),
    [](const auto& info) { return std::string(info.param.Name); });

// A card whose real size is a whole number of blocks wraps onto bytes that
// were just the same: the read-back cannot see it, and says nothing. (The
// capacity test finds such cards.)
TEST(ReadBackLimits, AWrapAtAWholeBlockPassesUnseen)
{
    DW_REQUIRE_ROOT();
    DW_REQUIRE_FAULTFS();
    TFaultFs card({.SizeBytes = kCardBytes, .RealBytes = 3 * kMiB});
    TLoopDevice loop(card.FilePath());
    TScopedEnv drives(platform::kDrivesVariable, "E=" + loop.Device());
    TScriptedHost host;
    TShredder shredder;
    shredder.IntMethod = smPseudorandom;
    shredder.IntVerify = svLastPass;
    EXPECT_EQ(shredder.DestroyDevice(kDrive, false, true), soSuccess);
}

// After the passes, discard hands the blocks back: a loop device punches
// them out of its backing file, and the drive then reads as zeros, which
// the job says.
TEST(EraseDiscard, ReleasesTheBlocksOfALoopDevice)
{
    DW_REQUIRE_ROOT();
    TTempDir dir;
    const std::string image = dir / "card.img";
    WriteFileBytes(image, PatternBytes(4 * kMiB, 9));
    TLoopDevice loop(image);
    TScopedEnv drives(platform::kDrivesVariable, "E=" + loop.Device());
    ASSERT_GE(AllocatedBytes(image), 4 * kMiB);
    TScriptedHost host;
    TShredder shredder;
    EXPECT_EQ(EraseThroughTheJob(host, shredder, smOnes, svLastPass, true), esSuccess);
    EXPECT_EQ(host.Messages().at(1).Text, "Overwrite complete.\r\n\r\nThe drive's blocks were released "
                                          "(discard), and the drive now reads as zeros.");
    EXPECT_LT(AllocatedBytes(image), kMiB);
    const auto medium = ReadMedium(loop.Device());
    ASSERT_EQ(medium.size(), static_cast<size_t>(4 * kMiB));
    EXPECT_TRUE(std::all_of(medium.begin(), medium.end(), [](uint8_t b) { return b == 0; }));
}

// A ramfs mounted for a test, unmounted with it.
class TRamFs {
public:
    explicit TRamFs(const std::string& folder) : FFolder(folder)
    {
        ::mkdir(folder.c_str(), 0700);
        FMounted = RunCommand("mount -t ramfs ramfs '" + folder + "'") == 0;
    }
    ~TRamFs()
    {
        if (FMounted)
            RunCommand("umount '" + FFolder + "'");
    }
    TRamFs(const TRamFs&) = delete;
    TRamFs& operator=(const TRamFs&) = delete;
    bool Mounted() const { return FMounted; }

private:
    std::string FFolder;
    bool FMounted = false;
};

// A loop device over a file on ramfs, which cannot punch holes, has no
// discard: the notice says so, the erase still succeeds, and what the passes
// wrote stays.
TEST(EraseDiscard, ADeviceWithoutDiscardGetsTheNotice)
{
    DW_REQUIRE_ROOT();
    TTempDir dir;
    TRamFs ram(dir / "ram");
    ASSERT_TRUE(ram.Mounted());
    const std::string image = dir / "ram/card.img";
    {
        // Declared inside, so it is detached before the ramfs goes.
        WriteFileBytes(image, PatternBytes(4 * kMiB, 4));
        TLoopDevice loop(image);
        TScopedEnv drives(platform::kDrivesVariable, "E=" + loop.Device());
        TScriptedHost host;
        TShredder shredder;
        EXPECT_EQ(EraseThroughTheJob(host, shredder, smOnes, svOff, true), esSuccess);
        EXPECT_EQ(host.Messages().at(1).Text,
                  "Overwrite complete.\r\n\r\nThe drive does not support discard, so its blocks were not released.");
        EXPECT_EQ(host.Messages().at(1).Type, mtInformation);
    }
    const auto stored = ReadFileBytes(image);
    ASSERT_EQ(stored.size(), static_cast<size_t>(4 * kMiB));
    EXPECT_TRUE(std::all_of(stored.begin(), stored.end(), [](uint8_t b) { return b == 0xFF; }));
}

// A free-space wipe fills the whole file system, so its sparse backing
// file is fully allocated afterwards; the trim gives the free space back.
TEST(EraseTrim, ReleasesTheFreeSpaceAfterAFreeSpaceWipe)
{
    DW_REQUIRE_ROOT();
    TExt4Card card(64);
    WriteFileBytes(card / "live.bin", PatternBytes(4 * kMiB, 2));
    const int64_t freeBytes = card.FreeBytes();
    const auto wipe = [&](bool trim) {
        TScriptedHost host;
        TShredder shredder;
        TEraseChoice choice;
        choice.Drive.Choice = ListedDriveChoice('E').value();
        choice.FreeSpace = true;
        choice.UnusedStorage = true;
        choice.Method = smZeros;
        choice.TrimFreeSpace = trim;
        host.Answer({mrOk});
        EXPECT_EQ(::Run(host, shredder, choice), esSuccess);
        return host.Messages().at(0).Text;
    };
    EXPECT_EQ(wipe(false), "Overwrite complete.");
    const int64_t filled = AllocatedBytes(card.Image());
    EXPECT_EQ(wipe(true),
              "Overwrite complete.\r\n\r\nThe free blocks of the drive's file system were released (trim).");
    EXPECT_LT(AllocatedBytes(card.Image()), filled - freeBytes * 9 / 10)
        << "filled " << filled << ", free " << freeBytes;
    EXPECT_EQ(ReadFileBytes(card / "live.bin"), PatternBytes(4 * kMiB, 2));
}

} // namespace
