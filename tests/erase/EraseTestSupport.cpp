/*
 * Provides the erase tests with their fixtures: directory trees built from name lists, a German
 * locale compiled once per process with a scoped switch into it, raw reads of a medium that bypass
 * the page cache, byte search and fixed-length markers, and an ext4 card on a loop device.
 * TExt4Card's constructor formats a sparse image, attaches it to a loop device, mounts it and
 * points the drive table variable at the device. Unmount and Mount can then be called in turn to
 * drop and restore the mount while the loop device stays attached. ReadMedium, FindBytes and
 * MarkerBytes can be combined to look for a marker on the raw device.
 */
#include "EraseTestSupport.h"

#include "platform/AlignedBuffer.h"
#include "platform/DriveTable.h"

#include <algorithm>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <linux/fs.h>
#include <memory>
#include <stdexcept>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace erasetest {

// Parent directories are created for every file, so entries may be listed in any order.
void MakeTree(const std::string& root, std::initializer_list<std::string> entries)
{
    for (const auto& entry : entries) {
        const std::filesystem::path path = root + "/" + entry;
        if (entry.back() == '/') {
            std::filesystem::create_directories(path);
            continue;
        }
        std::filesystem::create_directories(path.parent_path());
        // Each file's content is its entry string, so "sub/y.txt" holds "sub/y.txt"; an existing
        // file is truncated.
        std::ofstream(path) << entry;
    }
}

const std::optional<std::string>& GermanLocaleDir()
{
    // Static, so the folder and the compiled locale outlive every TGermanUserLocale and LOCPATH
    // stays valid until the process ends.
    static const std::unique_ptr<testsupport::TTempDir> dir = std::make_unique<testsupport::TTempDir>();
    // The lambda runs only on the first call; later calls return the cached result, including a
    // nullopt.
    static const std::optional<std::string> built = []() -> std::optional<std::string> {
        const std::string command =
            "localedef -i de_DE -f UTF-8 '" + (*dir / "de_DE.UTF-8") + "' >/dev/null 2>&1";
        // A nonzero exit from localedef is forgiven when the LC_NUMERIC file was written anyway;
        // only both failing gives nullopt.
        if (testsupport::RunCommand(command) != 0 && !testsupport::FileExists(*dir / "de_DE.UTF-8/LC_NUMERIC"))
            return std::nullopt;
        // Returns the parent folder, not the locale subfolder, because LOCPATH names the folder
        // that holds locales.
        return dir->Path();
    }();
    return built;
}

// value() throws std::bad_optional_access when the locale could not be built, so callers check
// ERASE_REQUIRE_GERMAN_LOCALE first. LANG is C and LC_ALL gets nullopt, so only the named category
// takes de_DE.UTF-8.
TGermanUserLocale::TGermanUserLocale(const std::string& category)
    : FPath("LOCPATH", GermanLocaleDir().value()), FLang("LANG", "C"), FAll("LC_ALL", std::nullopt),
      FCategory(category, "de_DE.UTF-8")
{
}

} // namespace erasetest

namespace erasetest {

std::vector<uint8_t> ReadMedium(const std::string& path, int64_t offset, int64_t count)
{
    // O_DIRECT requires aligned buffers and offsets, which is why the buffer is aligned and the
    // range is rounded to 4096.
    const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECT | O_CLOEXEC);
    if (fd < 0)
        throw std::runtime_error("cannot open " + path);
    struct stat st {};
    ::fstat(fd, &st);
    uint64_t size = static_cast<uint64_t>(st.st_size);
    // A block device reports st_size 0, so its size comes from BLKGETSIZE64 instead.
    if (S_ISBLK(st.st_mode))
        ::ioctl(fd, BLKGETSIZE64, &size);
    if (count < 0)
        count = static_cast<int64_t>(size) - offset;
    // Direct reads go in whole sectors; the wanted bytes are cut out after.
    const int64_t first = offset / 4096 * 4096;
    const int64_t end = std::min<int64_t>(static_cast<int64_t>(size), offset + count);
    // Example: offset 5000, count 100, size 1 MiB gives first 4096, end 5100 and span 4096; the
    // cut below starts at from 904 and takes 100 bytes.
    const int64_t span = (end - first + 4095) / 4096 * 4096;
    // At least one sector is allocated so that an empty range still has a valid buffer.
    platform::TAlignedBuffer buffer(static_cast<size_t>(std::max<int64_t>(span, 4096)));
    int64_t got = 0;
    while (got < span) {
        const ssize_t n = ::pread(fd, buffer.Data() + got, static_cast<size_t>(span - got), first + got);
        // Zero marks end of file and a negative value an error; either stops the loop with what
        // was read so far.
        if (n <= 0)
            break;
        got += n;
    }
    ::close(fd);
    const int64_t from = offset - first;
    // Clamped to zero when the offset lies at or past the end, or when the read fell short of it.
    const int64_t available = std::max<int64_t>(0, std::min(got, end - first) - from);
    return std::vector<uint8_t>(buffer.Data() + from, buffer.Data() + from + available);
}

int64_t FindBytes(const std::vector<uint8_t>& haystack, const std::vector<uint8_t>& needle)
{
    const auto found = std::search(haystack.begin(), haystack.end(), needle.begin(), needle.end());
    // An empty needle is found at 0.
    return found == haystack.end() ? -1 : found - haystack.begin();
}

std::vector<uint8_t> MarkerBytes(const std::string& tag)
{
    std::string text;
    // The tagged text is repeated until it reaches 64 characters and then cut to exactly 64, so a
    // long tag gives a single truncated copy.
    while (text.size() < 64)
        text += "<<DRIVEWRIGHT-MARKER " + tag + ">>";
    return std::vector<uint8_t>(text.begin(), text.begin() + 64);
}

// FRoot may be built from FDir because FDir is declared first and so is constructed first.
TExt4Card::TExt4Card(int sizeMiB, const std::string& mkfsOptions) : FRoot(FDir / "card")
{
    const std::string image = FDir / "card.img";
    // -F lets mkfs.ext4 format a plain file; mkfsOptions is left unquoted so that several options
    // split into separate words.
    if (testsupport::RunCommand("truncate -s " + std::to_string(sizeMiB) + "M '" + image + "' && mkfs.ext4 -q -F " +
                                mkfsOptions + " '" + image + "' >/dev/null 2>&1") != 0)
        throw std::runtime_error("mkfs.ext4 failed");
    FLoop = std::make_unique<testsupport::TLoopDevice>(image);
    Mount();
    // Set last, so the drive table names the card only once it is mounted.
    FDrives.emplace(platform::kDrivesVariable, "E=" + FLoop->Device());
}

TExt4Card::~TExt4Card()
{
    // Reset explicitly so the file system is unmounted before FDrives is restored and before the
    // loop device and image folder go away.
    FMount.reset();
}

void TExt4Card::Unmount()
{
    FMount.reset();
}

void TExt4Card::Mount()
{
    FMount = std::make_unique<testsupport::TMount>(FLoop->Device(), FRoot);
}

std::string TExt4Card::KernelName() const
{
    // "/dev/loop3" gives "loop3".
    return Device().substr(Device().rfind('/') + 1);
}

int64_t TExt4Card::FreeBytes() const
{
    struct statvfs fs {};
    ::statvfs(FRoot.c_str(), &fs);
    // f_bfree includes blocks reserved for root, unlike f_bavail.
    return static_cast<int64_t>(fs.f_bfree) * static_cast<int64_t>(fs.f_frsize);
}

} // namespace erasetest
