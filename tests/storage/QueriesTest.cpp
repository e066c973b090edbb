// The partition length is the number of bytes a backup copies and an erase
// overwrites. A wrong start, length or number, a query that throws, or a
// failed query that scribbles over the caller's record would put the wrong
// size in front of the user or the wrong range under the engines.
#include "platform/DriveTable.h"
#include "platform/VolumeInfo.h"
#include "storage/KivGeneral.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <sstream>
#include <sys/wait.h>
#include <tuple>
#include <grp.h>
#include <unistd.h>

using namespace testsupport;

namespace {

// Signed 64-bit, so products such as 64 * kMiB or 67584 * 512 in the expected tuples are computed
// without int overflow.
constexpr int64_t kMiB = int64_t{1} << 20;

// Packs every field of the partition record into one tuple, so a single EXPECT_EQ compares them
// all and prints each on a mismatch; PartitionType is cast to int so it compares with plain
// numbers such as 0x0C and prints as a number.
auto Fields(const TPartitionInformation& p)
{
    return std::make_tuple(p.StartingOffset, p.PartitionLength, p.HiddenSectors, p.PartitionNumber,
                           static_cast<int>(p.PartitionType), p.BootIndicator, p.RecognizedPartition,
                           p.RewritePartition);
}

// Field order is Cylinders, MediaType, TracksPerCylinder, SectorsPerTrack, BytesPerSector, so an
// expected tuple such as (8, 11, 255, 63, 512) reads in that order.
auto Fields(const TDiskGeometryBuffer& g)
{
    return std::make_tuple(g.Cylinders, g.MediaType, g.TracksPerCylinder, g.SectorsPerTrack, g.BytesPerSector);
}

// Fills every byte with one fixed non-zero pattern, so a successful query must overwrite each
// compared field, and a failed one can be checked byte for byte against a fresh Garbage record.
template <typename TRecord>
TRecord Garbage()
{
    TRecord record;
    std::memset(&record, 0xA5, sizeof record);
    return record;
}

// Padding bytes take part in the comparison, which holds only because both sides come from
// Garbage, where memset also set the padding.
template <typename TRecord>
bool SameBytes(const TRecord& a, const TRecord& b)
{
    return std::memcmp(&a, &b, sizeof a) == 0;
}


// Runs work in a child process that has dropped root for "nobody" and gives
// back what it printed.
std::string AsOrdinaryUser(const std::function<std::string()>& work)
{
    int fds[2];
    if (::pipe(fds) != 0)
        return "pipe failed";
    // The child ends with _exit, never return, so it runs none of the parent's exit handlers or
    // test teardown.
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(fds[0]);
        // Groups go first, then the gid, then the uid, because once the uid is dropped the process
        // may no longer change its groups or gid; any failure exits with 2.
        if (::setgroups(0, nullptr) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0)
            ::_exit(2);
        const std::string text = work();
        // A short write exits with 3, so the parent cannot take half the output for the whole.
        const ssize_t written = ::write(fds[1], text.data(), text.size());
        ::_exit(written == static_cast<ssize_t>(text.size()) ? 0 : 3);
    }
    ::close(fds[1]);
    std::string text;
    char chunk[4096];
    ssize_t n;
    // Reading stops at end of file, which comes only because the parent closed its own copy of the
    // write end above; the child's copy closes at _exit.
    while ((n = ::read(fds[0], chunk, sizeof chunk)) > 0)
        text.append(chunk, static_cast<size_t>(n));
    ::close(fds[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    // A failed drop of root or a short write gives "child failed", which no expected text matches.
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return "child failed";
    return text;
}

// An index into this table is a MediaType value: 11 is the removable kind the virtual card reports
// and 12 the fixed kind.
TEST(MediaTypeNames, CoverTheValuesOfTheTable)
{
    EXPECT_STREQ(MediaTypeNames[0], "Unknown");
    EXPECT_STREQ(MediaTypeNames[11], "Removable media other than floppy.");
    EXPECT_STREQ(MediaTypeNames[12], "Fixed hard disk media.");
    EXPECT_STREQ(MediaTypeNames[22], "8\" floppy, with 256KB and 128 bytes/sector.");
    EXPECT_STREQ(MediaTypeNames[25], "3.5\" floppy, with 32MB and 512 bytes/sector.");
}

// Cylinders are truncated from size / (255 x 63 x 512 = 8225280): 64 MiB gives 8.16, so 8, and the
// 100 MiB fixed image gives 12.75, so 12.
TEST(VirtualVolume, AnswersAsACardWithOneFat32Partition)
{
    TTempDir dir;
    TScopedEnv env("DRIVEWRIGHT_DRIVES",
                   "E=" + (dir / "card.img") + ",size=64M;F=" + (dir / "disk.img") + ",size=100M,type=fixed");
    for (const char letter : {'E', 'e'}) {
        auto geometry = Garbage<TDiskGeometryBuffer>();
        ASSERT_TRUE(GetDriveGeometry(letter, geometry));
        EXPECT_EQ(Fields(geometry), std::make_tuple(int64_t{8}, 11, 255u, 63u, 512u)) << letter;
        auto partition = Garbage<TPartitionInformation>();
        ASSERT_TRUE(GetDrivePartitionInfo(letter, partition));
        // A virtual card is one partition from offset 0 over the whole image: number 1, type 0x0C,
        // no hidden sectors, recognised, not bootable.
        EXPECT_EQ(Fields(partition), std::make_tuple(int64_t{0}, 64 * kMiB, 0u, 1u, 0x0C, false, true, false)) << letter;
        EXPECT_EQ(GetDrivePartitionLength(letter), 64 * kMiB);
    }
    auto geometry = Garbage<TDiskGeometryBuffer>();
    ASSERT_TRUE(GetDeviceGeometry("\\\\.\\F:", geometry));
    EXPECT_EQ(Fields(geometry), std::make_tuple(int64_t{12}, 12, 255u, 63u, 512u)) << "fixed media";
}

TEST(FailedQuery, AnswersFalseOrZeroAndLeavesTheRecord)
{
    TTempDir dir;
    WriteFileBytes(dir / "file.img", PatternBytes(4096));
    std::filesystem::create_directory(dir / "folder");
    TScopedEnv env("DRIVEWRIGHT_DRIVES", "E=" + (dir / "card.img") + ",size=1M");
    const std::string locations[] = {
        dir / "file.img",   // an ordinary file refuses both queries
        dir / "folder", dir / "missing", "", "/dev/null",
        "\\\\.\\Q:",          // a letter that maps to nothing
        "\\\\.\\1:", "\\\\.\\E:x",
    };
    for (const auto& location : locations) {
        auto geometry = Garbage<TDiskGeometryBuffer>();
        auto partition = Garbage<TPartitionInformation>();
        EXPECT_FALSE(GetDeviceGeometry(location, geometry)) << location;
        EXPECT_FALSE(GetDevicePartitionInfo(location, partition)) << location;
        // A failed query must leave the caller's record byte for byte as the fill pattern.
        EXPECT_TRUE(SameBytes(geometry, Garbage<TDiskGeometryBuffer>())) << location;
        EXPECT_TRUE(SameBytes(partition, Garbage<TPartitionInformation>())) << location;
        EXPECT_EQ(GetDevicePartitionLength(location), 0) << location;
    }
    // An unmapped letter in either case, a letter absent from the table, and characters that are
    // not letters all give length 0.
    for (const char letter : {'Q', 'q', 'A', '?', '\0'})
        EXPECT_EQ(GetDrivePartitionLength(letter), 0) << letter;
}

// "E=" names no image; each query must answer false, 0 or an empty list, and a thrown exception
// would fail the test.
TEST(FailedQuery, MalformedDriveTableGivesFalseNotAnError)
{
    TScopedEnv env("DRIVEWRIGHT_DRIVES", "E=");
    auto geometry = Garbage<TDiskGeometryBuffer>();
    EXPECT_FALSE(GetDriveGeometry('E', geometry));
    EXPECT_EQ(GetDrivePartitionLength('E'), 0);
    EXPECT_TRUE(RemovableDriveListItems().empty());
}

// A 64 MiB image with an MBR: partition 1 a bootable FAT32 (LBA) of 32 MiB
// from sector 2048, partition 2 a Linux partition over the rest.
class PartitionedLoop : public ::testing::Test {
protected:
    // DW_REQUIRE_ROOT comes before any loop device is made.
    void SetUp() override
    {
        DW_REQUIRE_ROOT();
        // Partition 1 is 65536 sectors (32 MiB) from sector 2048; partition 2 starts at 2048 +
        // 65536 = 67584 and runs to the end of the 131072 sectors, so 63488 sectors.
        ASSERT_EQ(RunCommand("truncate -s 64M '" + (Dir / "disk.img") + "' && printf '" +
                             "label: dos\\nstart=2048, size=65536, type=c, bootable\\nstart=67584, type=83\\n' | "
                             "sfdisk -q '" + (Dir / "disk.img") + "' >/dev/null 2>&1"),
                  0);
        Loop = std::make_unique<TLoopDevice>(Dir / "disk.img", true);
        // The partition nodes must have appeared, or every query below would fail for a reason
        // unrelated to the code under test.
        ASSERT_TRUE(FileExists(Loop->Partition(2))) << "no partitions on " << Loop->Device();
    }

    // Dir is declared before Loop, so Loop is destroyed first and the loop device is detached
    // before the directory holding its image goes.
    TTempDir Dir;
    std::unique_ptr<TLoopDevice> Loop;
};

TEST_F(PartitionedLoop, PartitionsAnswerFromTheirTable)
{
    TScopedEnv env("DRIVEWRIGHT_DRIVES", "E=" + Loop->Partition(1) + ";F=" + Loop->Partition(2) + ",type=fixed");
    // Start 2048 x 512 = 1 MiB, hidden sectors 2048, bootable; for partition 2 the start is 67584
    // x 512 and the length 63488 x 512.
    const auto first = std::make_tuple(kMiB, 32 * kMiB, 2048u, 1u, 0x0C, true, true, false);
    const auto second = std::make_tuple(67584 * int64_t{512}, 63488 * int64_t{512}, 67584u, 2u, 0x83, false, true, false);
    // Upper-case and lower-case device paths and the partition node itself must all give the same
    // record.
    for (const std::string& location : {std::string("\\\\.\\E:"), std::string("\\\\.\\e:"), Loop->Partition(1)}) {
        auto partition = Garbage<TPartitionInformation>();
        ASSERT_TRUE(GetDevicePartitionInfo(location, partition)) << location;
        EXPECT_EQ(Fields(partition), first) << location;
    }
    auto partition = Garbage<TPartitionInformation>();
    ASSERT_TRUE(GetDrivePartitionInfo('F', partition));
    EXPECT_EQ(Fields(partition), second);
    EXPECT_EQ(GetDrivePartitionLength('F'), 63488 * int64_t{512});

    // Geometry is the disk's: 64 MiB of 255 x 63 x 512-byte cylinders.
    auto geometry = Garbage<TDiskGeometryBuffer>();
    ASSERT_TRUE(GetDriveGeometry('e', geometry));
    // E's geometry is the whole disk's 64 MiB, so 8 cylinders; MediaType is 11 because the table
    // does not mark E as fixed.
    EXPECT_EQ(Fields(geometry), std::make_tuple(int64_t{8}, 11, 255u, 63u, 512u));
    ASSERT_TRUE(GetDriveGeometry('F', geometry));
    EXPECT_EQ(geometry.MediaType, 12) << "the drive table says fixed";
    ASSERT_TRUE(GetDeviceGeometry(Loop->Partition(2), geometry));
    EXPECT_EQ(geometry.MediaType, 12) << "a loop device is not removable for sysfs";
}

TEST_F(PartitionedLoop, OrdinaryUserGetsSizesAndGeometryWithoutOpeningTheDisk)
{
    TScopedEnv env("DRIVEWRIGHT_DRIVES", "E=" + Loop->Partition(1) + ",label=CARD");
    const std::string seen = AsOrdinaryUser([] {
        std::ostringstream out;
        TDiskGeometryBuffer g;
        TPartitionInformation p;
        // Confirms the child really lost root before any query runs.
        if (::access("/dev", W_OK) == 0)
            return std::string("still root");
        if (GetDriveGeometry('E', g))
            out << g.Cylinders << " " << g.MediaType << " " << g.TracksPerCylinder << " " << g.SectorsPerTrack << " "
                << g.BytesPerSector << "\n";
        if (GetDrivePartitionInfo('E', p))
            out << p.StartingOffset << " " << p.PartitionLength << " " << p.HiddenSectors << " " << p.PartitionNumber
                << " " << p.RecognizedPartition << "\n";
        // Each entry lists the partition's size and label, and a "+" entry for the whole card
        // follows it.
        for (const auto& item : RemovableDriveListItems())
            out << item << "\n";
        return out.str();
    });
    // The partition table itself is out of reach, so the entry stays unrecognised.
    // The disk's partitions also give the whole card, after them.
    EXPECT_EQ(seen, "8 11 255 63 512\n1048576 33554432 2048 1 0\nE: [32 MB] CARD\nE:+ [64 MB] whole card (2 partitions)\n");
}

TEST_F(PartitionedLoop, WholeDiskIsOneVolumeFromOffsetZero)
{
    TScopedEnv env("DRIVEWRIGHT_DRIVES", "G=" + Loop->Device());
    auto partition = Garbage<TPartitionInformation>();
    ASSERT_TRUE(GetDrivePartitionInfo('G', partition));
    // A whole disk is read as one volume: number 0, type 0, not recognised, length the full 64
    // MiB.
    EXPECT_EQ(Fields(partition), std::make_tuple(int64_t{0}, 64 * kMiB, 0u, 0u, 0, false, false, false));
    auto geometry = Garbage<TDiskGeometryBuffer>();
    ASSERT_TRUE(GetDeviceGeometry(Loop->Device(), geometry));
    // Geometry of the loop device itself is fixed media (12), with 8 cylinders for 64 MiB.
    EXPECT_EQ(Fields(geometry), std::make_tuple(int64_t{8}, 12, 255u, 63u, 512u));
}

TEST_F(PartitionedLoop, VanishedPartitionAndEmptyDeviceAnswerNothing)
{
    // A loop device over an empty file reads as a reader without a card.
    WriteFileBytes(Dir / "empty.img", {});
    TLoopDevice empty(Dir / "empty.img");
    TScopedEnv env("DRIVEWRIGHT_DRIVES", "E=" + Loop->Partition(1) + ";F=" + Loop->Partition(2) + ";H=" + empty.Device());
    // The table is loaded while partition 2 still exists, so Find still returns entries for F and
    // H after the node is removed.
    const platform::TDriveTable table = platform::LoadDriveTable();
    ASSERT_EQ(RunCommand("partx -d --nr 2 '" + Loop->Device() + "' >/dev/null 2>&1"), 0);
    ASSERT_FALSE(FileExists(Loop->Partition(2)));

    for (const char letter : {'F', 'H'}) {
        const auto* drive = table.Find(letter);
        EXPECT_FALSE(platform::DriveGeometry(*drive)) << letter;
        EXPECT_FALSE(platform::DrivePartition(*drive)) << letter;
    }
    auto geometry = Garbage<TDiskGeometryBuffer>();
    EXPECT_FALSE(GetDriveGeometry('H', geometry));
    EXPECT_TRUE(SameBytes(geometry, Garbage<TDiskGeometryBuffer>()));
    EXPECT_EQ(GetDrivePartitionLength('H'), 0);
    EXPECT_EQ(GetVolumeLabel('H'), "");
    // F and H stay listed as "0 bytes", and the whole card now counts 1 partition since partition
    // 2 is gone.
    EXPECT_EQ(RemovableDriveListItems(table),
              (std::vector<std::string>{"E: [32 MB]", "E:+ [64 MB] whole card (1 partition)", "F: [0 bytes]", "H: [0 bytes]"}));
}

} // namespace
