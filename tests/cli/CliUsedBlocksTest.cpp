// backup --used-only on real cards: ext2/3/4 on loop devices (1 KiB and
// 4 KiB blocks, with and without uninitialised block groups), FAT12/16/32
// and exFAT made by their own tools. Free space holds garbage and deleted
// files before the backup: none of it may reach the image, while every file
// and all metadata must, so the image checks clean and restores, with plain
// tools or ours, onto a card full of other garbage to the same files byte
// for byte. A file system whose maps cannot be read is copied whole with a
// notice saying why, and a sparse image restores holes included.
#include "cli/CliSupport.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <filesystem>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

using namespace testsupport;

namespace {

constexpr int64_t kMiB = 1 << 20;
const std::string kFreeMarker = "FREE-SPACE-GARBAGE";
const std::string kDeletedMarker = "DELETED-FILE-CONTENT";

// A card image of sizeMiB whose every byte is marker text.
void MakeGarbageCard(const std::string& path, int64_t sizeMiB, const std::string& marker)
{
    ASSERT_EQ(RunCommand("yes " + ShellQuote(marker) + " | head -c " + std::to_string(sizeMiB * kMiB) + " > " +
                         ShellQuote(path)),
              0);
}

bool HoldsText(const std::string& path, const std::string& text)
{
    return RunCommand("grep -q -a -F " + ShellQuote(text) + " " + ShellQuote(path)) == 0;
}

int64_t AllocatedBytes(const std::string& path)
{
    struct stat status {};
    return ::stat(path.c_str(), &status) == 0 ? static_cast<int64_t>(status.st_blocks) * 512 : -1;
}

// The files each card is given: $SRC holds them, with gone.txt to be deleted.
void MakeFiles(const TTempDir& dir)
{
    const std::string src = dir / "src";
    std::filesystem::create_directories(src + "/dir");
    WriteFileBytes(src + "/a.bin", PatternBytes(3 * kMiB + 1234, 11));
    WriteFileBytes(src + "/dir/c.bin", PatternBytes(200 * 1024 + 7, 12));
    WriteFileBytes(src + "/b.txt", {'h', 'e', 'l', 'l', 'o', '\n'});
    std::string gone;
    while (gone.size() < 2 * kMiB)
        gone += kDeletedMarker + "\n";
    WriteFileBytes(src + "/gone.txt", std::vector<uint8_t>(gone.begin(), gone.end()));
}

const std::vector<std::string> kFiles = {"a.bin", "b.txt", "dir/c.bin"};

// Shell steps with $IMG (the card image), $DEV (its loop device for the
// extraction), $MNT (a folder) and $SRC (the files).
struct TFsCase {
    const char* Name;
    int64_t SizeMiB;
    const char* Make;    // the file system on $IMG
    const char* Fill;    // copies $SRC/* onto $IMG, then deletes gone.txt
    const char* Check;   // checks $IMG without changing it
    const char* Extract; // prints file $F of $DEV
};

const char* const kExtFill =
    "mount -o loop \"$IMG\" \"$MNT\" && cp -r \"$SRC\"/. \"$MNT\"/ && sync && rm \"$MNT\"/gone.txt && umount \"$MNT\"";
const char* const kExtExtract = "debugfs -R \"cat /$F\" \"$DEV\" 2>/dev/null";
const char* const kFatFill = "mcopy -s -i \"$IMG\" \"$SRC\"/* ::/ && mdel -i \"$IMG\" ::/gone.txt";
const char* const kFatExtract = "mcopy -n -i \"$DEV\" \"::/$F\" -";

const TFsCase kFsCases[] = {
    {"ext4_1k_uninit", 64, "mkfs.ext4 -q -F -E nodiscard -b 1024 -g 8192 \"$IMG\"", kExtFill, "e2fsck -fn \"$IMG\"",
     kExtExtract},
    {"ext4_4k_uninit_bg", 64, "mkfs.ext4 -q -F -E nodiscard -b 4096 -g 2048 -O ^metadata_csum,uninit_bg \"$IMG\"",
     kExtFill, "e2fsck -fn \"$IMG\"", kExtExtract},
    {"ext4_4k_all_groups_written", 64,
     "mkfs.ext4 -q -F -E nodiscard -b 4096 -g 2048 -O ^metadata_csum,^uninit_bg \"$IMG\"", kExtFill,
     "e2fsck -fn \"$IMG\"", kExtExtract},
    {"ext2_1k", 32, "mkfs.ext2 -q -F -E nodiscard -b 1024 \"$IMG\"", kExtFill, "e2fsck -fn \"$IMG\"", kExtExtract},
    {"fat12", 8, "mkfs.vfat -F 12 \"$IMG\" >/dev/null", kFatFill, "fsck.vfat -n \"$IMG\"", kFatExtract},
    {"fat16", 64, "mkfs.vfat -F 16 \"$IMG\" >/dev/null", kFatFill, "fsck.vfat -n \"$IMG\"", kFatExtract},
    {"fat32", 64, "mkfs.vfat -F 32 -s 1 \"$IMG\" >/dev/null", kFatFill, "fsck.vfat -n \"$IMG\"", kFatExtract},
    {"exfat", 64, "mkfs.exfat \"$IMG\" >/dev/null",
     // FUSE exFAT wants a block device.
     "L=$(losetup -f --show \"$IMG\") && { mount.exfat-fuse \"$L\" \"$MNT\" && cp -r \"$SRC\"/. \"$MNT\"/ && sync && "
     "rm \"$MNT\"/gone.txt && umount \"$MNT\"; R=$?; losetup -d \"$L\"; exit $R; }",
     "fsck.exfat -n \"$IMG\"",
     "mount.exfat-fuse -o ro \"$DEV\" \"$MNT\" >/dev/null 2>&1 && cat \"$MNT/$F\"; umount \"$MNT\""},
};

std::string Vars(const TTempDir& dir, const std::string& image, const std::string& device)
{
    return "IMG=" + ShellQuote(image) + " DEV=" + ShellQuote(device) + " MNT=" + ShellQuote(dir / "mnt") +
           " SRC=" + ShellQuote(dir / "src") + "; ";
}

class UsedBlocksRoundTrip : public ::testing::TestWithParam<TFsCase> {};

TEST_P(UsedBlocksRoundTrip, ImageHoldsEveryFileAndNoFreeSpace)
{
    DW_REQUIRE_ROOT();
    const TFsCase& fs = GetParam();
    TTempDir dir;
    std::filesystem::create_directories(dir / "mnt");
    MakeFiles(dir);
    const std::string card = dir / "card.img";
    MakeGarbageCard(card, fs.SizeMiB, kFreeMarker);
    ASSERT_EQ(RunCommand(Vars(dir, card, "") + fs.Make + " 2>&1"), 0);
    std::string out;
    ASSERT_EQ(RunCommand(Vars(dir, card, "") + fs.Fill + " 2>&1", &out), 0) << out;
    ASSERT_TRUE(HoldsText(card, kFreeMarker)) << "the fixture's free space holds no garbage";
    ASSERT_TRUE(HoldsText(card, kDeletedMarker)) << "the fixture holds no deleted file";

    const std::string image = dir / "used.img";
    {
        TLoopDevice source(card);
        const TCliRun backup = RunCli("backup E: " + ShellQuote(image) + " --used-only --yes --quiet", "",
                                      "DRIVEWRIGHT_DRIVES=E=" + source.Device());
        ASSERT_EQ(backup.Status, 0) << backup.Output;
        EXPECT_EQ(backup.Output.find("Every byte"), std::string::npos) << backup.Output;
    }
    EXPECT_EQ(static_cast<int64_t>(std::filesystem::file_size(image)), fs.SizeMiB * kMiB);
    EXPECT_LT(AllocatedBytes(image), fs.SizeMiB * kMiB / 2) << "the free space was not left as holes";
    // Garbage may stay in the slack of used blocks; a deleted file may not.
    EXPECT_FALSE(HoldsText(image, kDeletedMarker));
    EXPECT_EQ(RunCommand(Vars(dir, image, "") + fs.Check + " 2>&1", &out), 0) << out;

    // Onto a card full of other garbage: the drive must read back as the image.
    const std::string target = dir / "target.img";
    MakeGarbageCard(target, fs.SizeMiB, "OLD-CARD-CONTENT");
    TLoopDevice restored(target);
    const TCliRun restore = RunCli("restore " + ShellQuote(image) + " F: --yes --quiet", "",
                                   "DRIVEWRIGHT_DRIVES=F=" + restored.Device());
    ASSERT_EQ(restore.Status, 0) << restore.Output;
    EXPECT_EQ(RunCommand("cmp " + ShellQuote(image) + " " + ShellQuote(restored.Device())), 0);
    EXPECT_EQ(RunCommand(Vars(dir, restored.Device(), "") + fs.Check + " 2>&1", &out), 0) << out;
    for (const std::string& file : kFiles) {
        EXPECT_EQ(RunCommand(Vars(dir, card, restored.Device()) + "F=" + ShellQuote(file) + "; (" + fs.Extract +
                             ") | cmp - " + ShellQuote(dir / ("src/" + file))),
                  0)
            << file;
    }
}

INSTANTIATE_TEST_SUITE_P(Cards, UsedBlocksRoundTrip, ::testing::ValuesIn(kFsCases),
                         [](const auto& info) { return std::string(info.param.Name); });

// A filled ext4 card of 32 MiB and its used-blocks backup into image.
void BackUpExtCard(const TTempDir& dir, const std::string& image)
{
    std::filesystem::create_directories(dir / "mnt");
    MakeFiles(dir);
    const std::string card = dir / "card.img";
    MakeGarbageCard(card, 32, kFreeMarker);
    ASSERT_EQ(RunCommand(Vars(dir, card, "") + kFsCases[1].Make + " && " + kExtFill + " 2>&1"), 0);
    TLoopDevice source(card);
    const TCliRun backup = RunCli("backup E: " + ShellQuote(image) + " --used-only --yes --quiet", "",
                                  "DRIVEWRIGHT_DRIVES=E=" + source.Device());
    ASSERT_EQ(backup.Status, 0) << backup.Output;
}

// A plain dd of the raw image, not skipping zeros, gives the same card.
TEST(UsedBlocksImage, RestoresWithPlainDd)
{
    DW_REQUIRE_ROOT();
    TTempDir dir;
    const std::string image = dir / "used.img";
    ASSERT_NO_FATAL_FAILURE(BackUpExtCard(dir, image));
    const std::string target = dir / "target.img";
    MakeGarbageCard(target, 32, "OLD-CARD-CONTENT");
    TLoopDevice restored(target);
    ASSERT_EQ(RunCommand("dd if=" + ShellQuote(image) + " of=" + restored.Device() + " bs=1M conv=fsync status=none"), 0);
    std::string out;
    EXPECT_EQ(RunCommand("e2fsck -fn " + restored.Device() + " 2>&1", &out), 0) << out;
    EXPECT_EQ(RunCommand(Vars(dir, "", restored.Device()) + "F=a.bin; (" + kExtExtract + ") | cmp - " +
                         ShellQuote(dir / "src/a.bin")),
              0);
}

// A gzip image holds the same bytes, zeros for the free space, and says in
// its header comment that it holds only the used blocks; gzip reads it.
TEST(UsedBlocksImage, GzipHoldsTheSameBytesAndItsMarker)
{
    DW_REQUIRE_ROOT();
    TTempDir dir;
    const std::string image = dir / "used.img.gz";
    ASSERT_NO_FATAL_FAILURE(BackUpExtCard(dir, image));
    const std::vector<uint8_t> gz = ReadFileBytes(image);
    ASSERT_GT(gz.size(), 10u);
    ASSERT_TRUE(gz[3] & 0x10) << "no FCOMMENT";
    size_t at = 10;
    if (gz[3] & 0x08)
        while (at < gz.size() && gz[at++] != 0) {
        }
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(gz.data() + at)), "used blocks only");
    EXPECT_LT(gz.size(), static_cast<size_t>(12 * kMiB)) << "the free space did not deflate";
    ASSERT_EQ(RunCommand("gzip -dc " + ShellQuote(image) + " > " + ShellQuote(dir / "plain.img")), 0);
    EXPECT_EQ(std::filesystem::file_size(dir / "plain.img"), static_cast<uintmax_t>(32 * kMiB));
    EXPECT_FALSE(HoldsText(dir / "plain.img", kDeletedMarker));
    std::string out;
    EXPECT_EQ(RunCommand("e2fsck -fn " + ShellQuote(dir / "plain.img") + " 2>&1", &out), 0) << out;
}

// Maps that cannot be read, or may change under the backup: every byte is
// copied, and the notice says why.
struct TWholeCase {
    const char* Name;
    const char* Make;        // on $IMG, a 16 MiB card of garbage
    const char* Input;       // answers on stdin: the confirmation, then the unmount question
    bool MountReadWrite;     // the card is mounted for writing during the backup
    const char* Why;         // in the notice
};

const TWholeCase kWholeCases[] = {
    {"unknown_file_system", "true", "y\n", false, "none whose used blocks can be read"},
    {"damaged_superblock",
     "mkfs.ext4 -q -F -E nodiscard \"$IMG\" && printf '\\040' | dd of=\"$IMG\" bs=1 seek=1048 conv=notrunc "
     "status=none",
     "y\n", false, "damaged"},
    {"mounted_for_writing_kept", "mkfs.ext4 -q -F -E nodiscard \"$IMG\"", "y\nn\n", true,
     "it stayed mounted for writing"},
};

class UsedBlocksWholeCopy : public ::testing::TestWithParam<TWholeCase> {};

TEST_P(UsedBlocksWholeCopy, CopiesEveryByteAndSaysWhy)
{
    DW_REQUIRE_ROOT();
    const TWholeCase& whole = GetParam();
    TTempDir dir;
    const std::string card = dir / "card.img";
    MakeGarbageCard(card, 16, kFreeMarker);
    ASSERT_EQ(RunCommand(Vars(dir, card, "") + whole.Make + " 2>&1"), 0);
    TLoopDevice source(card);
    std::optional<TMount> mount;
    if (whole.MountReadWrite)
        mount.emplace(source.Device(), dir / "mnt");
    const std::string image = dir / "whole.img";
    const TCliRun backup = RunCli("backup E: " + ShellQuote(image) + " --used-only --quiet", whole.Input,
                                  "DRIVEWRIGHT_DRIVES=E=" + source.Device());
    ASSERT_EQ(backup.Status, 0) << backup.Output;
    EXPECT_NE(backup.Output.find("Every byte of drive E: was copied, not only its used blocks: "), std::string::npos)
        << backup.Output;
    EXPECT_NE(backup.Output.find(whole.Why), std::string::npos) << backup.Output;
    if (mount) {
        // The kernel may write a mounted card while it is read: every byte is there, not the same bytes.
        EXPECT_TRUE(mount->StillMounted());
        EXPECT_GE(AllocatedBytes(image), 16 * kMiB);
    } else {
        EXPECT_EQ(RunCommand("cmp " + ShellQuote(image) + " " + source.Device()), 0);
    }
}

INSTANTIATE_TEST_SUITE_P(Cards, UsedBlocksWholeCopy, ::testing::ValuesIn(kWholeCases),
                         [](const auto& info) { return std::string(info.param.Name); });

// Yes to the question unmounts the card, and only its used blocks are read.
TEST(UsedBlocksMounted, UnmountedWhenTheUserSaysSo)
{
    DW_REQUIRE_ROOT();
    TTempDir dir;
    const std::string card = dir / "card.img";
    MakeGarbageCard(card, 32, kFreeMarker);
    ASSERT_EQ(RunCommand("mkfs.ext4 -q -F -E nodiscard " + ShellQuote(card)), 0);
    TLoopDevice source(card);
    TMount mount(source.Device(), dir / "mnt");
    WriteFileBytes(dir / "mnt/a.bin", PatternBytes(kMiB, 3));
    const std::string image = dir / "used.img";
    const TCliRun backup = RunCli("backup E: " + ShellQuote(image) + " --used-only --quiet", "y\ny\n",
                                  "DRIVEWRIGHT_DRIVES=E=" + source.Device());
    ASSERT_EQ(backup.Status, 0) << backup.Output;
    EXPECT_NE(backup.Output.find("Unmount it and back up only its used blocks?"), std::string::npos) << backup.Output;
    EXPECT_FALSE(mount.StillMounted());
    EXPECT_LT(AllocatedBytes(image), 16 * kMiB) << "more than the used blocks were copied";
    std::string out;
    EXPECT_EQ(RunCommand("e2fsck -fn " + ShellQuote(image) + " 2>&1", &out), 0) << out;
}

// A sparse image onto a drive full of garbage: the holes are zeroed on the
// drive (punched on a loop device, written on a virtual volume), the data
// written, and the drive's bytes past the image stay.
class SparseRestore : public ::testing::TestWithParam<bool> {};

TEST_P(SparseRestore, DriveReadsBackAsTheImage)
{
    const bool onLoopDevice = GetParam();
    if (onLoopDevice) {
        DW_REQUIRE_ROOT();
    }
    TTempDir dir;
    const std::string image = dir / "sparse.img";
    const int64_t imageBytes = 5 * kMiB + 512; // ends off the MiB, with data in its last sector
    ASSERT_EQ(RunCommand("truncate -s " + std::to_string(imageBytes) + " " + ShellQuote(image)), 0);
    const std::vector<std::pair<int64_t, size_t>> data = {
        {kMiB, static_cast<size_t>(kMiB)}, {3 * kMiB + 4096, 8192}, {imageBytes - 512, 512}};
    {
        const int fd = ::open(image.c_str(), O_WRONLY);
        ASSERT_GE(fd, 0);
        for (const auto& [offset, count] : data) {
            const auto bytes = PatternBytes(count, static_cast<uint32_t>(offset));
            ASSERT_EQ(::pwrite(fd, bytes.data(), count, offset), static_cast<ssize_t>(count));
        }
        ::close(fd);
    }
    ASSERT_LT(AllocatedBytes(image), 2 * kMiB) << "the fixture is not sparse";

    const std::string target = dir / "target.img";
    MakeGarbageCard(target, 6, "OLD-CARD-CONTENT");
    ASSERT_EQ(RunCommand("cp " + ShellQuote(target) + " " + ShellQuote(dir / "before.img")), 0);
    std::optional<TLoopDevice> loop;
    if (onLoopDevice)
        loop.emplace(target);
    const std::string drive = onLoopDevice ? loop->Device() : target;
    const TCliRun restore =
        RunCli("restore " + ShellQuote(image) + " F: --yes --quiet", "", "DRIVEWRIGHT_DRIVES=F=" + drive);
    ASSERT_EQ(restore.Status, 0) << restore.Output;
    EXPECT_EQ(RunCommand("cmp -n " + std::to_string(imageBytes) + " " + ShellQuote(image) + " " + ShellQuote(drive)),
              0);
    const std::string skip = std::to_string(imageBytes);
    EXPECT_EQ(RunCommand("cmp -i " + skip + ":" + skip + " " + ShellQuote(dir / "before.img") + " " +
                         ShellQuote(drive)),
              0)
        << "the drive's bytes past the image changed";
}

INSTANTIATE_TEST_SUITE_P(Drives, SparseRestore, ::testing::Values(true, false),
                         [](const auto& info) { return std::string(info.param ? "LoopDevice" : "VirtualVolume"); });

} // namespace
