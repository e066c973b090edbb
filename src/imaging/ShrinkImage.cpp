/*
 * Shrinks a whole card's raw image to its contents and grows a written card's last partition to
 * the card's end. Both read the MBR through LastPartition, check for an ext file system and read
 * its size from the superblock with ExtSize, then hand the file system to e2fsck and resize2fs
 * through a TPartitionLoop that covers just that partition. Shrinking resizes the file system
 * first and then cuts the table entry and the file to match; growing enlarges the table entry
 * first and then lets resize2fs fill it. RunTool starts each tool, and its captured output becomes
 * the error text when a tool fails.
 */
#include "imaging/ShrinkImage.h"

#include "engine/EngineErrors.h"
#include "platform/Translation.h"
#include "platform/File.h"
#include "storage/Formatting.h"
#include "storage/KivError.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <optional>
#include <vector>

#include <fcntl.h>
#include <linux/fs.h>
#include <spawn.h>
#include <sys/ioctl.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace {

// MBR fields count 512-byte sectors; shrunk file systems and partitions end on 1 MiB boundaries.
constexpr int64_t kSectorBytes = 512;
constexpr int64_t kAlignBytes = 1 << 20;
constexpr const char* kShrinkFailed = TrNoop("Unable to shrink the image");
constexpr const char* kGrowFailed = TrNoop("Unable to grow the card's last partition");

// MBR and ext fields are little-endian; the top byte is widened to uint32_t before its shift so
// the result does not pass through a signed int.
uint32_t Le32(const uint8_t* bytes)
{
    return bytes[0] | (bytes[1] << 8) | (bytes[2] << 16) | (static_cast<uint32_t>(bytes[3]) << 24);
}

void PutLe32(uint8_t* bytes, uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        bytes[i] = static_cast<uint8_t>(value >> (8 * i));
}

// The program's exit status and what it printed; started without a shell,
// its arguments passed as they are.
struct TToolRun {
    // Stays -1 until a program has been waited for.
    int Status = -1;
    std::string Output;
};

// Spawns words[0] by PATH lookup with stdout and stderr on one pipe and stdin on /dev/null, reads
// until the pipe closes, then waits. The pipe is close-on-exec, so the child keeps only the
// duplicated ends; the parent closes its own write end before reading, or the read would never see
// end of file.
TToolRun RunTool(const std::vector<std::string>& words)
{
    TToolRun run;
    int pipeFds[2];
    if (::pipe2(pipeFds, O_CLOEXEC) != 0)
        throw EKivError::System(SubstituteParams(Tr("Unable to start %1"), {words[0]}), words[0], errno);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], STDERR_FILENO);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    std::vector<char*> argv;
    for (const auto& word : words)
        argv.push_back(const_cast<char*>(word.c_str()));
    argv.push_back(nullptr);
    pid_t pid = 0;
    const int started = ::posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(pipeFds[1]);
    // posix_spawnp returns its error number rather than setting errno, so started is what the
    // error carries.
    if (started != 0) {
        ::close(pipeFds[0]);
        throw EKivError::System(SubstituteParams(Tr("Unable to start %1 (from e2fsprogs)"), {words[0]}), words[0], started);
    }
    char buffer[4096];
    for (;;) {
        // A read interrupted by a signal is retried; end of file or any other error stops reading
        // with what came so far.
        const ssize_t n = ::read(pipeFds[0], buffer, sizeof buffer);
        if (n > 0)
            run.Output.append(buffer, static_cast<size_t>(n));
        else if (n == 0 || errno != EINTR)
            break;
    }
    ::close(pipeFds[0]);
    int status = 0;
    // Retried after a signal so the child is always reaped.
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    // A program killed by a signal reports 128 plus the signal number, above every maxStatus
    // passed in this file, so it always raises.
    run.Status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return run;
}

// Words joined by single spaces without quoting, used only in error messages.
std::string CommandText(const std::vector<std::string>& words)
{
    std::string text;
    for (const auto& word : words)
        text += (text.empty() ? "" : " ") + word;
    return text;
}

// Runs a tool that must succeed (exit status up to maxStatus).
TToolRun RunToolOrRaise(const std::vector<std::string>& words, int maxStatus, const char* failure)
{
    // Example: e2fsck with maxStatus 2 passes on 0, 1 or 2 and raises on 4, its output becoming
    // part of the message.
    TToolRun run = RunTool(words);
    if (run.Status > maxStatus)
        throw EKivError(failure, SubstituteParams(Tr("%1 ended with status %2: %3"),
                                                  {CommandText(words), run.Status, run.Output}));
    return run;
}

// A loop device over a partition of an image file or a card, for the
// e2fsprogs tools: their own offset option loses the journal when resize2fs
// has to move it. Detached when it goes.
class TPartitionLoop {
public:
    TPartitionLoop(const std::string& path, int64_t offsetBytes, int64_t lengthBytes, const char* failure)
    {
        // losetup picks a free loop device and prints its path; the size limit keeps the tools
        // from reaching past the partition's end.
        const TToolRun run = RunToolOrRaise({"losetup", "--find", "--show", "--offset", std::to_string(offsetBytes),
                                             "--sizelimit", std::to_string(lengthBytes), path},
                                            0, failure);
        // Only the first line counts, and one not starting with /dev/ raises, so a constructed
        // loop always names a device.
        FNode = run.Output.substr(0, run.Output.find_first_of("\r\n"));
        if (FNode.rfind("/dev/", 0) != 0)
            throw EKivError(failure, SubstituteParams(Tr("losetup gave no loop device for %1: %2"), {path, run.Output}));
    }
    // The detach's status is ignored, so destruction never raises.
    ~TPartitionLoop() { RunTool({"losetup", "--detach", FNode}); }
    // Not copyable, so each loop device is detached exactly once.
    TPartitionLoop(const TPartitionLoop&) = delete;
    TPartitionLoop& operator=(const TPartitionLoop&) = delete;
    const std::string& Node() const { return FNode; }

private:
    std::string FNode;
};

struct TLastPartition {
    int Index = -1; // 0 to 3 in the MBR
    // Both in 512-byte sectors, as the table entry stores them.
    int64_t StartSector = 0;
    int64_t Sectors = 0;
};

// The MBR's last partition (the one that starts last), or why there is none to resize.
std::optional<TLastPartition> LastPartition(const uint8_t* mbr, std::string& reason)
{
    // Bytes 510 and 511 hold the MBR's boot signature.
    if (mbr[510] != 0x55 || mbr[511] != 0xAA) {
        reason = Tr("it holds no partition table");
        return std::nullopt;
    }
    TLastPartition last;
    for (int i = 0; i < 4; ++i) {
        // Four entries of 16 bytes from offset 446: type at 4, first sector at 8, sector count at
        // 12.
        const uint8_t* entry = mbr + 446 + 16 * i;
        // A protective 0xEE entry refuses the whole table, whatever the other entries hold.
        if (entry[4] == 0xEE) {
            reason = Tr("its partition table is a GPT, which is not shrunk");
            return std::nullopt;
        }
        // Type 0 is an empty slot. Because of >=, the later slot wins a tie; starts 8192 and
        // 532480 pick the second.
        if (entry[4] != 0 && Le32(entry + 8) >= last.StartSector)
            last = {i, Le32(entry + 8), Le32(entry + 12)};
    }
    if (last.Index < 0) {
        reason = Tr("it holds no partition");
        return std::nullopt;
    }
    const uint8_t type = mbr[446 + 16 * last.Index + 4];
    // The extended types; logical partitions inside them are not looked into, so such a table is
    // refused.
    if (type == 0x05 || type == 0x0F || type == 0x85) {
        reason = Tr("its last partition is an extended one");
        return std::nullopt;
    }
    return last;
}

// An ext file system's size, from its superblock.
struct TExtSize {
    int64_t BlockBytes = 0;
    int64_t Blocks = 0;
    int64_t Bytes() const { return BlockBytes * Blocks; }
};

// The size of the ext2/3/4 file system at a partition's start; nullopt when
// it holds none.
std::optional<TExtSize> ExtSize(platform::TFile& file, int64_t startBytes)
{
    std::array<uint8_t, 1024> super{};
    // The superblock is the 1024 bytes at offset 1024 into the partition; a short read counts as
    // no file system.
    if (file.ReadAt(super.data(), super.size(), startBytes + 1024).Bytes != super.size())
        return std::nullopt;
    // The ext magic 0xEF53, stored little-endian at offset 56.
    if (super[56] != 0x53 || super[57] != 0xEF)
        return std::nullopt;
    TExtSize size;
    // The stored value is a power-of-two shift: 2 gives 4096-byte blocks.
    size.BlockBytes = int64_t{1024} << Le32(super.data() + 24);
    uint64_t blocks = Le32(super.data() + 4);
    // With the 64bit feature, the block count's high half is at 0x150.
    if (Le32(super.data() + 0x60) & 0x80) // 64bit
        blocks |= static_cast<uint64_t>(Le32(super.data() + 0x150)) << 32;
    size.Blocks = static_cast<int64_t>(blocks);
    return size;
}

// Writes a partition's new length into its MBR entry, with the end's
// cylinder-head-sector value as partitioning tools compute it (255 heads,
// 63 sectors, the largest value beyond 1023 cylinders).
void SetPartitionSectors(uint8_t* mbr, const TLastPartition& partition, int64_t sectors)
{
    uint8_t* entry = mbr + 446 + 16 * partition.Index;
    PutLe32(entry + 12, static_cast<uint32_t>(sectors));
    const int64_t end = partition.StartSector + sectors - 1;
    // Example: end sector 1,000,000 gives cylinder 62, head 63, sector 2, since 62 × 16065 + 63 ×
    // 63 + 1 = 1,000,000.
    int64_t cylinder = end / (255 * 63), head = (end / 63) % 255, sector = end % 63 + 1;
    if (cylinder > 1023) {
        cylinder = 1023;
        head = 254;
        sector = 63;
    }
    entry[5] = static_cast<uint8_t>(head);
    // The cylinder's top two bits go into bits 6 and 7 of the sector byte, its low eight bits into
    // the next byte.
    entry[6] = static_cast<uint8_t>(sector | ((cylinder >> 2) & 0xC0));
    entry[7] = static_cast<uint8_t>(cylinder & 0xFF);
}

int64_t RoundUp(int64_t value, int64_t unit)
{
    // Example: 5 MiB plus one byte, rounded to 1 MiB, gives 6 MiB.
    return (value + unit - 1) / unit * unit;
}

} // namespace

TShrinkResult ShrinkCardImage(const std::string& imageFile)
{
    TShrinkResult result;
    auto image = OpenOrRaise(imageFile, platform::TAccess::acReadWrite, platform::shRead,
                             platform::TDisposition::dpOpenExisting, kShrinkFailed);
    // Starts as the current length, so an image left whole reports its own size.
    result.ImageBytes = image.Size();
    std::array<uint8_t, 512> mbr{};
    // A file too short for an MBR is left whole with a reason rather than raising.
    if (image.ReadAt(mbr.data(), mbr.size(), 0).Bytes != mbr.size()) {
        result.Reason = Tr("it holds no partition table");
        return result;
    }
    const auto last = LastPartition(mbr.data(), result.Reason);
    if (!last)
        return result;
    const int64_t startBytes = last->StartSector * kSectorBytes;
    const auto fsSize = ExtSize(image, startBytes);
    if (!fsSize) {
        result.Reason = Tr("its last partition holds no ext2/3/4 file system");
        return result;
    }
    // Closed before the loop device and tools open the same file; reopened below to read the
    // resized superblock.
    image.Close();

    {
        // Scoped so the loop device is detached before the image is reopened and cut.
        const TPartitionLoop loop(imageFile, startBytes, last->Sectors * kSectorBytes, kShrinkFailed);
        // e2fsck: 1 means errors were put right, 2 that a mounted system would need a reboot.
        RunToolOrRaise({"e2fsck", "-f", "-p", loop.Node()}, 2, kShrinkFailed);
        // resize2fs -P prints its estimated minimum in blocks after its last ": "; no number, or
        // zero, raises.
        const TToolRun estimate = RunToolOrRaise({"resize2fs", "-P", loop.Node()}, 0, kShrinkFailed);
        const auto colon = estimate.Output.rfind(": ");
        const int64_t minBlocks = colon == std::string::npos ? 0 : std::atoll(estimate.Output.c_str() + colon + 2);
        if (minBlocks <= 0)
            throw EKivError(kShrinkFailed, Tr("resize2fs -P gave no minimum size: ") + estimate.Output);
        // Room for the system's first start: a twentieth, at least 16 MiB.
        const int64_t minBytes = minBlocks * fsSize->BlockBytes;
        // Example: a minimum of 500,000 4 KiB blocks is 2,048,000,000 bytes; a twentieth,
        // 102,400,000, beats 16 MiB, and the sum 2,150,400,000 rounds up to 2051 MiB,
        // 2,150,629,376 bytes.
        const int64_t targetBytes = RoundUp(minBytes + std::max<int64_t>(minBytes / 20, 16 << 20), kAlignBytes);
        // Only ever shrinks: a target at or above the current size skips resize2fs. The target is
        // a whole number of MiB, so the K value is exact.
        if (targetBytes < fsSize->Bytes())
            RunToolOrRaise({"resize2fs", loop.Node(), std::to_string(targetBytes / 1024) + "K"}, 0, kShrinkFailed);
    }

    image = OpenOrRaise(imageFile, platform::TAccess::acReadWrite, platform::shNone,
                        platform::TDisposition::dpOpenExisting, kShrinkFailed);
    // Read again whether or not resize2fs ran, since the file system's size now decides the
    // partition's length.
    const auto newSize = ExtSize(image, startBytes);
    if (!newSize)
        throw EKivError(kShrinkFailed, imageFile + ": " + Tr("the file system cannot be read after resizing"));
    const int64_t partitionBytes = RoundUp(newSize->Bytes(), kAlignBytes);
    // The entry is only ever made smaller; mbr still holds the bytes read before the tools ran,
    // and only the last partition's entry changes.
    if (partitionBytes < last->Sectors * kSectorBytes) {
        SetPartitionSectors(mbr.data(), *last, partitionBytes / kSectorBytes);
        if (image.WriteAt(mbr.data(), mbr.size(), 0).Bytes != mbr.size())
            RaiseIoError(kShrinkFailed, image, errno);
    }
    // The cut falls at the partition's end but never beyond its old end; an image already no
    // longer than that is not cut.
    const int64_t endBytes = startBytes + std::min(partitionBytes, last->Sectors * kSectorBytes);
    if (endBytes < result.ImageBytes) {
        if (image.Seek(endBytes, SEEK_SET) != endBytes || !image.SetEndOfFile())
            RaiseIoError(kShrinkFailed, image, errno);
        result.ImageBytes = endBytes;
        result.Shrunk = true;
    }
    if (!image.Flush())
        RaiseIoError(kShrinkFailed, image, errno);
    image.Close();
    if (!result.Shrunk)
        result.Reason = Tr("its file system is already no larger than its contents");
    return result;
}

std::string ShrinkSpaceProblem(const std::string& imageFile, int64_t cardBytes)
{
    const auto slash = imageFile.find_last_of('/');
    // The folder is everything before the last '/': none means the current folder, a leading '/'
    // alone means the root.
    const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : imageFile.substr(0, slash);
    struct statvfs fs {};
    // A folder that cannot be queried yields no problem, as if there were room.
    if (::statvfs(folder.c_str(), &fs) != 0)
        return {};
    // root may use the blocks reserved for it, other users only the available ones; both count in
    // units of f_frsize.
    const int64_t free = static_cast<int64_t>(::geteuid() == 0 ? fs.f_bfree : fs.f_bavail) *
                         static_cast<int64_t>(fs.f_frsize);
    if (free >= cardBytes)
        return {};
    const std::vector<std::string> units = {Tr("bytes"), Tr("KB"), Tr("MB"), Tr("GB"), Tr("TB")};
    return SubstituteParams(Tr("Not enough free space to shrink the compressed backup: its raw copy needs %1 in %2, "
                               "and %3 are free."),
                            {FormatWithUnits(cardBytes, units, 1024, 1), folder, FormatWithUnits(free, units, 1024, 1)});
}

void GrowLastPartition(const std::string& devicePath)
{
    auto card = OpenOrRaise(devicePath, platform::TAccess::acReadWrite, platform::shNone,
                            platform::TDisposition::dpOpenExisting, kGrowFailed);
    const int64_t cardBytes = card.Size();
    std::array<uint8_t, 512> mbr{};
    // An unreadable MBR or a card reporting no size raises with the current errno.
    if (card.ReadAt(mbr.data(), mbr.size(), 0).Bytes != mbr.size() || cardBytes <= 0)
        RaiseIoError(kGrowFailed, card, errno);
    std::string reason;
    const auto last = LastPartition(mbr.data(), reason);
    if (!last)
        throw EKivError(kGrowFailed, devicePath + ": " + reason);
    const int64_t startBytes = last->StartSector * kSectorBytes;
    if (!ExtSize(card, startBytes))
        throw EKivError(kGrowFailed, devicePath + ": " + Tr("its last partition holds no ext2/3/4 file system"));
    // Sectors from the partition's start to the card's end, capped at what the 32-bit count holds;
    // 31,116,288 sectors with the partition at 532,480 give 30,583,808.
    const int64_t sectors = std::min<int64_t>(cardBytes / kSectorBytes - last->StartSector, UINT32_MAX);
    // The table is only enlarged; an entry already reaching the end is left, and the file system
    // is still grown to fill it.
    if (sectors > last->Sectors) {
        SetPartitionSectors(mbr.data(), *last, sectors);
        if (card.WriteAt(mbr.data(), mbr.size(), 0).Bytes != mbr.size() || !card.Flush())
            RaiseIoError(kGrowFailed, card, errno);
        // The kernel learns the new table where it can; the file system is grown through the disk either way.
        ::ioctl(card.Fd(), BLKRRPART);
    }
    // The path is kept before Close, and the loop covers the new length from the partition's
    // start.
    const std::string node = card.Path();
    card.Close();
    const TPartitionLoop loop(node, startBytes, sectors * kSectorBytes, kGrowFailed);
    // Here only status 0 or 1 (errors put right) passes; 2 raises, unlike in the shrink.
    RunToolOrRaise({"e2fsck", "-f", "-p", loop.Node()}, 1, kGrowFailed);
    RunToolOrRaise({"resize2fs", loop.Node()}, 0, kGrowFailed);
}
