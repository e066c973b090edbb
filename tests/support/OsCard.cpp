/*
 * Builds a partitioned card image for tests and checks copies of it. The constructor truncates an
 * image file, writes an MBR with sfdisk, attaches a loop device, stages the boot and root files in
 * scratch directories and then formats each partition with its files already in it. FilesProblem
 * later reads every staged file back from any device's p1 and p2 with the same tools and compares
 * bytes. SmallOsImage builds a separate, single-partition image file.
 */
#include "support/OsCard.h"

#include <filesystem>
#include <fstream>
#include <stdexcept>

namespace testsupport {

namespace {

void Run(const std::string& command)
{
    std::string output;
    // Merges stderr into the captured output, so the thrown message carries the tool's own
    // complaint.
    if (RunCommand(command + " 2>&1", &output) != 0)
        throw std::runtime_error(command + " failed: " + output);
}

std::string Quote(const std::string& text)
{
    // Wraps a path in single quotes so the shell takes spaces in it literally.
    return "'" + text + "'";
}

} // namespace

TOsCard::TOsCard(const std::string& dir, const TOsCardLayout& layout) : FImage(dir + "/card.img"), FLayout(layout)
{
    Run("truncate -s " + std::to_string(layout.CardBytes) + " " + Quote(FImage));
    // Sizes are in 512-byte sectors from sector 2048 (1 MiB); with the defaults the boot partition
    // is 16 MiB = 32768 sectors, so the root starts at 34816 and, having no size, fills the rest.
    Run("printf 'label: dos\\nstart=2048, size=" + std::to_string(layout.BootBytes / 512) + ", type=" +
        (layout.BootIsExt4 ? "83" : "c") + "\\nstart=" + std::to_string(2048 + layout.BootBytes / 512) +
        ", type=83\\n' | sfdisk -q " + Quote(FImage));
    // Attached before formatting, because the mkfs and mcopy calls below write through its
    // partition devices.
    FLoop = std::make_unique<TLoopDevice>(FImage, true);

    BootFiles["config.txt"] = {'d', 't', 'p', 'a', 'r', 'a', 'm', '=', 'a', 'u', 'd', 'i', 'o', '\n'};
    BootFiles["kernel.img"] = PatternBytes(300 * 1024, 31);
    RootFiles["etc/hostname"] = {'c', 'a', 'r', 'd', '\n'};
    RootFiles["home/pi/data.bin"] = PatternBytes(static_cast<size_t>(layout.RootFileBytes), 32);

    const std::string root = FScratch / "root";
    for (const auto& [path, bytes] : RootFiles) {
        // Nested paths such as home/pi/data.bin need their parent directories before the write.
        std::filesystem::create_directories(std::filesystem::path(root + "/" + path).parent_path());
        WriteFileBytes(root + "/" + path, bytes);
    }
    const std::string boot = FScratch / "boot";
    std::filesystem::create_directories(boot);
    for (const auto& [path, bytes] : BootFiles)
        WriteFileBytes(boot + "/" + path, bytes);
    if (layout.BootIsExt4) {
        Run("mkfs.ext4 -q -F -d " + Quote(boot) + " " + Quote(Partition(1)));
    } else {
        Run("mkfs.vfat -n BOOT " + Quote(Partition(1)));
        // The glob stays outside the quotes so the shell expands it to each staged boot file.
        Run("mcopy -i " + Quote(Partition(1)) + " " + Quote(boot) + "/* ::/");
    }
    Run("mkfs.ext4 -q -F -L rootfs -d " + Quote(root) + " " + Quote(Partition(2)));
    // Makes sure the formatted partitions have reached the image before a test reads it.
    Run("sync");
}

// Gives partition 1 the letter first and partition 2 the next one: 'E' yields E=...p1;F=...p2.
std::string TOsCard::Drives(char first) const
{
    return std::string(1, first) + "=" + Partition(1) + ";" + std::string(1, static_cast<char>(first + 1)) + "=" +
           Partition(2);
}

std::string TOsCard::FilesProblem(const std::string& device) const
{
    const std::string out = FScratch / "out";
    const std::string part1 = device + "p1", part2 = device + "p2";
    for (const auto& [path, bytes] : BootFiles) {
        // Removed before each dump, so a failed dump cannot leave the previous file's bytes to
        // pass.
        std::filesystem::remove(out);
        const std::string command = FLayout.BootIsExt4
                                        ? "debugfs -R " + Quote("dump /" + path + " " + out) + " " + Quote(part1)
                                        : "mcopy -n -i " + Quote(part1) + " ::/" + path + " " + Quote(out);
        if (RunCommand(command + " >/dev/null 2>&1") != 0 || !FileExists(out) || ReadFileBytes(out) != bytes)
            return "boot file " + path + " differs on " + device;
    }
    for (const auto& [path, bytes] : RootFiles) {
        std::filesystem::remove(out);
        // The exit status is ignored here; only whether the dumped file exists and matches
        // decides.
        RunCommand("debugfs -R " + Quote("dump /" + path + " " + out) + " " + Quote(part2) + " >/dev/null 2>&1");
        if (!FileExists(out) || ReadFileBytes(out) != bytes)
            return "root file " + path + " differs on " + device;
    }
    return {};
}

// Builds an 8 MiB request, for example, as a table whose one partition starts at 1 MiB, with a 7
// MiB FAT image formatted apart and placed at 1 MiB with conv=notrunc, so the table stays and the
// image ends at exactly 8 MiB.
std::vector<uint8_t> SmallOsImage(const std::string& dir, int64_t bytes)
{
    const std::string image = dir + "/os.img";
    Run("truncate -s " + std::to_string(bytes) + " " + Quote(image));
    Run("printf 'label: dos\\nstart=2048, type=c\\n' | sfdisk -q " + Quote(image));
    const std::string fat = dir + "/os-fat.img";
    Run("truncate -s " + std::to_string(bytes - 1048576) + " " + Quote(fat));
    Run("mkfs.vfat -n OS " + Quote(fat));
    Run("dd if=" + Quote(fat) + " of=" + Quote(image) + " bs=1M seek=1 conv=notrunc status=none");
    std::filesystem::remove(fat);
    auto content = ReadFileBytes(image);
    // Data beyond the file system, so every byte written shows.
    const auto tail = PatternBytes(4096, 33);
    std::copy(tail.begin(), tail.end(), content.end() - 4096);
    WriteFileBytes(image, content);
    return content;
}

} // namespace testsupport
