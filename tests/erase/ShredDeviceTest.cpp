// Destroying a whole drive is the one operation whose every byte must be
// right: a pass that stops short of the volume's end leaves data, one that
// runs past it destroys the next partition, a cancel or a failed write
// reported as success leaves the user believing the card is clean, and a
// volume still mounted or held by another program must not be written at all.
// These run on a real partition of a loop device: the bytes before and after
// it belong to someone else.
#include "EraseTestSupport.h"
#include "erase/Random.h"
#include "erase/Shredder.h"
#include "support/FaultFs.h"
#include "support/ScriptedHost.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <map>
#include <unistd.h>

using namespace erasetest;
using namespace testsupport;

namespace {

constexpr int64_t kMiB = 1048576;
constexpr int64_t kPartitionStart = kMiB;
// Not a whole number of blocks: the last write of every pass is 512 bytes.
constexpr int64_t kPartitionBytes = 2 * kMiB + 512;
constexpr int64_t kImageBytes = 4 * kMiB;
const std::string kDrive = "\\\\.\\E:";

// A 4 MiB disk whose partition 1 (E:) starts at 1 MiB and is 2 MiB and one
// sector long; the whole disk is filled with a pattern first.
class WholeDrive : public ::testing::Test {
protected:
    void SetUp() override
    {
        DW_REQUIRE_ROOT();
        WriteFileBytes(Image, Original);
        ASSERT_EQ(RunCommand("printf 'label: dos\\nstart=2048, size=4097, type=c\\n' | sfdisk -q --no-reread '" + Image +
                             "' >/dev/null 2>&1"),
                  0);
        Original = ReadFileBytes(Image); // with its partition table
        Loop = std::make_unique<TLoopDevice>(Image, true);
        ASSERT_TRUE(FileExists(Loop->Partition(1))) << "no partition on " << Loop->Device();
        Drives.emplace(platform::kDrivesVariable, "E=" + Loop->Partition(1));
    }

    std::vector<uint8_t> Partition() const { return ReadMedium(Loop->Partition(1)); }

    // Every byte of the disk outside the partition is as it was.
    void ExpectOutsideUntouched() const
    {
        const auto disk = ReadMedium(Loop->Device());
        ASSERT_EQ(static_cast<int64_t>(disk.size()), kImageBytes);
        EXPECT_TRUE(std::equal(disk.begin(), disk.begin() + kPartitionStart, Original.begin()));
        EXPECT_TRUE(std::equal(disk.begin() + kPartitionStart + kPartitionBytes, disk.end(),
                               Original.begin() + kPartitionStart + kPartitionBytes));
    }

    bool PartitionUntouched() const
    {
        const auto now = Partition();
        return std::equal(now.begin(), now.end(), Original.begin() + kPartitionStart);
    }

    TTempDir Dir;
    std::string Image = Dir / "disk.img";
    std::vector<uint8_t> Original = PatternBytes(kImageBytes, 11);
    std::unique_ptr<TLoopDevice> Loop;
    std::optional<TScopedEnv> Drives;
};

// The medium after a pass holds that pass's 1 MiB block, block after block,
// the last one cut to the partition's end.
std::vector<uint8_t> Tiled(const TShredBlock& block)
{
    std::vector<uint8_t> bytes;
    while (static_cast<int64_t>(bytes.size()) < kPartitionBytes)
        bytes.insert(bytes.end(), block.begin(), block.end());
    bytes.resize(kPartitionBytes);
    return bytes;
}

struct TMethodCase {
    const char* Name;
    TShredMethod Method;
    int32_t Passes;
};

class WholeDriveMethods : public WholeDrive, public ::testing::WithParamInterface<TMethodCase> {};

// What every pass of every method leaves on the medium, read back past the
// page cache before the next pass starts and after the last.
TEST_P(WholeDriveMethods, EveryPassCoversThePartitionExactly)
{
    const TMethodCase& c = GetParam();
    TScriptedHost host;
    TShredder shredder;
    shredder.IntMethod = c.Method;
    shredder.IntPasses = 2;
    std::vector<std::vector<uint8_t>> onMedium;
    shredder.OnStartingFileOverwritePass = [&](TShredder&, const std::string& item, int32_t pass, int32_t total) {
        EXPECT_EQ(item, kDrive);
        EXPECT_EQ(total, c.Passes);
        if (pass > 1)
            onMedium.push_back(Partition());
    };
    ResetRandomSeedForTests();
    ASSERT_EQ(shredder.DestroyDevice(kDrive, false, false), soSuccess);
    onMedium.push_back(Partition());
    ASSERT_EQ(static_cast<int32_t>(onMedium.size()), c.Passes);

    // The data each pass was to write, drawn in the same order from the same sequence.
    ResetRandomSeedForTests();
    TShredBlock block(kMiB);
    for (int32_t pass = 1; pass <= c.Passes; ++pass) {
        ASSERT_TRUE(FillPassData(c.Method, pass, block));
        const auto& medium = onMedium[pass - 1];
        ASSERT_EQ(static_cast<int64_t>(medium.size()), kPartitionBytes);
        if (c.Method == smRCMP && pass == 3) {
            // The marker carries the second it was made: its shape, restarting every block.
            const std::string marker(medium.begin(), medium.begin() + 18);
            EXPECT_TRUE(marker.rfind("1.40", 0) == 0 || marker.rfind("1,40", 0) == 0) << marker;
            for (int64_t i = 0; i < kPartitionBytes; ++i)
                ASSERT_EQ(medium[i], static_cast<uint8_t>(marker[(i % kMiB) % 18])) << "byte " << i;
            continue;
        }
        EXPECT_TRUE(medium == Tiled(block)) << c.Name << " pass " << pass;
    }
    ExpectOutsideUntouched();
    const auto& progress = *host.Progress().at(0);
    EXPECT_EQ(progress.Max64, kPartitionBytes);
    EXPECT_TRUE(progress.Shown);
    EXPECT_EQ(progress.Captions.back(), "Shredding (" + MethodTitle(c.Method) + " pass " + std::to_string(c.Passes) +
                                            "/" + std::to_string(c.Passes) + ") " + kDrive);
}

INSTANTIATE_TEST_SUITE_P(Methods, WholeDriveMethods,
                         ::testing::Values(TMethodCase{"Zeros", smZeros, 2}, TMethodCase{"Ones", smOnes, 2},
                                           TMethodCase{"Pseudorandom", smPseudorandom, 2},
                                           TMethodCase{"RCMP", smRCMP, 3}, TMethodCase{"DoDE", smUSDOD_E, 3},
                                           TMethodCase{"DoDECE", smUSDOD_ECE, 7},
                                           TMethodCase{"Gutmann", smGutmann, 35}),
                         [](const auto& info) { return std::string(info.param.Name); });

// Cancel after the third position update: the pass's start, the first block,
// then the request before the second block. Nothing is written after it.
TEST_F(WholeDrive, ACancelMidPassStopsBeforeTheNextBlock)
{
    TScriptedHost host;
    host.CancelAfterUpdates(3);
    TShredder shredder;
    shredder.IntMethod = smZeros;
    EXPECT_EQ(shredder.DestroyDevice(kDrive, false, false), soCancelled);
    const auto medium = Partition();
    EXPECT_TRUE(std::all_of(medium.begin(), medium.begin() + kMiB, [](uint8_t b) { return b == 0; }));
    EXPECT_TRUE(std::equal(medium.begin() + kMiB, medium.end(), Original.begin() + kPartitionStart + kMiB));
    ExpectOutsideUntouched();
}

// Another program holds the volume: exclusively, or through a mounted file
// system with a file open on it. Nothing is written and it stays mounted.
TEST_F(WholeDrive, AVolumeHeldByAnotherProgramIsNotWritten)
{
    TScriptedHost host;
    TShredder shredder;
    shredder.IntMethod = smOnes;
    {
        const int holder = ::open(Loop->Partition(1).c_str(), O_RDONLY | O_EXCL);
        ASSERT_GE(holder, 0);
        EXPECT_EQ(shredder.DestroyDevice(kDrive, false, true), soFailed);
        ::close(holder);
        EXPECT_TRUE(PartitionUntouched());
    }
    ASSERT_EQ(RunCommand("mkfs.ext4 -q -F '" + Loop->Partition(1) + "' >/dev/null 2>&1"), 0);
    TMount mount(Loop->Partition(1), Dir / "mnt");
    WriteFileBytes(Dir / "mnt/open.txt", {1, 2, 3});
    {
        const int open = ::open((Dir / "mnt/open.txt").c_str(), O_RDONLY);
        EXPECT_EQ(shredder.DestroyDevice(kDrive, false, true), soFailed);
        EXPECT_TRUE(mount.StillMounted());
        ::close(open);
    }
    // The mount itself writes to the volume; the erase's first block did not.
    const auto medium = Partition();
    EXPECT_FALSE(std::all_of(medium.begin(), medium.begin() + kMiB, [](uint8_t b) { return b == 0xFF; }));
    EXPECT_EQ(medium[1024 + 56], 0x53); // the ext4 superblock's magic
    EXPECT_EQ(medium[1024 + 57], 0xEF);
}

// Once nothing holds it, a mounted volume is unmounted and erased.
TEST_F(WholeDrive, AnIdleMountedVolumeIsUnmountedThenErased)
{
    ASSERT_EQ(RunCommand("mkfs.ext4 -q -F '" + Loop->Partition(1) + "' >/dev/null 2>&1"), 0);
    TMount mount(Loop->Partition(1), Dir / "mnt");
    TScriptedHost host;
    TShredder shredder;
    shredder.IntMethod = smOnes;
    EXPECT_EQ(shredder.DestroyDevice(kDrive, false, true), soSuccess);
    EXPECT_FALSE(mount.StillMounted());
    const auto medium = Partition();
    EXPECT_TRUE(std::all_of(medium.begin(), medium.end(), [](uint8_t b) { return b == 0xFF; }));
}

// A card that fails its writes part way: the failure is the outcome.
TEST(WholeDriveFault, AFailingWriteFailsTheErase)
{
    DW_REQUIRE_ROOT();
    DW_REQUIRE_FAULTFS();
    TFaultFs card({.SizeBytes = 4 * kMiB, .FailWriteAfterBytes = 5 * kMiB / 2});
    TLoopDevice loop(card.FilePath());
    TScopedEnv drives(platform::kDrivesVariable, "E=" + loop.Device());
    TScriptedHost host;
    TShredder shredder;
    shredder.IntMethod = smOnes;
    EXPECT_EQ(shredder.DestroyDevice(kDrive, false, true), soFailed);
    // The blocks before the failing one did reach the card.
    const auto stored = ReadFileBytes(card.BackingPath());
    ASSERT_GE(stored.size(), 2u * kMiB);
    EXPECT_TRUE(std::all_of(stored.begin(), stored.begin() + 2 * kMiB, [](uint8_t b) { return b == 0xFF; }));
}

TEST(WholeDriveUnknown, ALetterWithoutAVolumeIsNotWritten)
{
    TTempDir dir;
    TScopedEnv drives(platform::kDrivesVariable, "F=" + (dir / "f.img") + ",size=1M");
    TScriptedHost host;
    TShredder shredder;
    EXPECT_EQ(shredder.DestroyDevice("\\\\.\\G:", false, true), soFailed);
    EXPECT_FALSE(FileExists(dir / "f.img"));
}

} // namespace
