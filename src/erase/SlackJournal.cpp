/*
 * Keeps a crash journal for the file slack wipe as a file of two 16384-byte slots in the drive's
 * root. EncodeSlackRecord turns a record into one text line ending in a CRC-32, and
 * DecodeSlackRecord refuses any slot whose line is missing, torn or fails that check. Create
 * makes, zeroes and syncs the file. Record writes each record into the slot chosen by its
 * sequence's parity, so a torn write leaves the previous record whole in the other slot. Read
 * takes the valid slot with the higher sequence, and Remove and Discard unlink the file and sync
 * its folder.
 */
#include "erase/SlackJournal.h"

#include "platform/Fd.h"

#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <fcntl.h>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>
#include <vector>
#include <zlib.h>

namespace {

constexpr size_t kSlotBytes = 16384;
// The first field of every record; a slot whose first field differs is refused.
constexpr const char* kMagic = "DWSLACK1";

// Bytes that would break the line or the fields are written as %XX.
std::string EscapePath(const std::string& path)
{
    std::string out;
    for (unsigned char c : path) {
        // The path must be one field that >> reads whole and must hold no newline, so spaces,
        // control bytes, non-ASCII bytes and '%' itself are escaped: "a b" becomes "a%20b".
        if (c <= 0x20 || c >= 0x7F || c == '%') {
            char hex[4];
            std::snprintf(hex, sizeof hex, "%%%02X", c);
            out += hex;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}

std::optional<std::string> UnescapePath(const std::string& text)
{
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            out += text[i];
            continue;
        }
        // Two characters must follow the '%': for a trailing "%4", i + 2 equals the size and the
        // text is refused.
        if (i + 2 >= text.size())
            return std::nullopt;
        unsigned value = 0;
        if (std::sscanf(text.substr(i + 1, 2).c_str(), "%2X", &value) != 1)
            return std::nullopt;
        out += static_cast<char>(value);
        // Skips the two hex digits just read; the loop's ++i moves past the last one.
        i += 2;
    }
    return out;
}

uint32_t Crc(const std::string& text)
{
    // crc32(0, nullptr, 0) yields zlib's initial CRC value.
    return static_cast<uint32_t>(
        crc32(crc32(0, nullptr, 0), reinterpret_cast<const Bytef*>(text.data()), static_cast<uInt>(text.size())));
}

std::string JournalPath(const std::string& root)
{
    return root + TSlackJournal::kFileName;
}

// A new or removed name is on the medium only once its folder is synced.
bool SyncFolder(const std::string& root)
{
    const platform::TFd folder(::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    return folder.IsOpen() && ::fsync(folder.Get()) == 0;
}

} // namespace

std::string EncodeSlackRecord(const TSlackRecord& record)
{
    std::ostringstream payload;
    // The mode is written in octal and keeps only the 07777 bits; the times are seconds plus
    // nanoseconds; the path goes last.
    payload << kMagic << ' ' << record.Sequence << ' ' << record.Inode << ' ' << record.OriginalBytes << ' '
            << record.GrownBytes << ' ' << std::oct << (record.Mode & 07777) << std::dec << ' '
            << record.Modified.tv_sec << ' ' << record.Modified.tv_nsec << ' ' << record.Born.tv_sec << ' '
            << record.Born.tv_nsec << ' ' << EscapePath(record.RelativePath);
    char crc[16];
    // The CRC covers the whole payload and is written as eight lowercase hex digits.
    std::snprintf(crc, sizeof crc, "%08" PRIx32, Crc(payload.str()));
    return payload.str() + ' ' + crc + '\n';
}

std::optional<TSlackRecord> DecodeSlackRecord(const std::string& slot)
{
    const size_t end = slot.find('\n');
    if (end == std::string::npos)
        return std::nullopt;
    const std::string line = slot.substr(0, end);
    // The field after the last space is the CRC; escaping keeps spaces out of the path.
    const size_t lastBlank = line.rfind(' ');
    if (lastBlank == std::string::npos)
        return std::nullopt;
    const std::string payload = line.substr(0, lastBlank);
    char crc[16];
    std::snprintf(crc, sizeof crc, "%08" PRIx32, Crc(payload));
    // The comparison is textual, so the stored digits must match this format exactly.
    if (line.substr(lastBlank + 1) != crc)
        return std::nullopt;
    std::istringstream fields(payload);
    std::string magic, path;
    TSlackRecord record;
    unsigned long long inode = 0;
    long long seconds = 0, nanoseconds = 0, bornSeconds = 0, bornNanoseconds = 0;
    unsigned mode = 0;
    if (!(fields >> magic >> record.Sequence >> inode >> record.OriginalBytes >> record.GrownBytes >> std::oct >>
          mode >> std::dec >> seconds >> nanoseconds >> bornSeconds >> bornNanoseconds >> path) ||
        magic != kMagic)
        return std::nullopt;
    const auto relative = UnescapePath(path);
    // An empty path names no file to put back, so the slot counts as invalid.
    if (!relative || relative->empty())
        return std::nullopt;
    record.RelativePath = *relative;
    record.Inode = static_cast<ino_t>(inode);
    record.Mode = static_cast<mode_t>(mode);
    record.Modified.tv_sec = static_cast<time_t>(seconds);
    record.Modified.tv_nsec = static_cast<long>(nanoseconds);
    record.Born.tv_sec = static_cast<time_t>(bornSeconds);
    record.Born.tv_nsec = static_cast<long>(bornNanoseconds);
    return record;
}

std::optional<TSlackJournal> TSlackJournal::Create(const std::string& root, std::optional<dev_t> device)
{
    const std::string path = JournalPath(root);
    // O_EXCL fails when a journal is already there, so a killed run's journal is never
    // overwritten; O_NOFOLLOW refuses a symlink in its place.
    platform::TFd fd(::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!fd.IsOpen())
        return std::nullopt;
    // Each failure after creation unlinks the half-made file and restores the failing step's
    // errno, which close and unlink could change.
    const auto giveUp = [&](int error) -> std::optional<TSlackJournal> {
        fd.Close();
        ::unlink(path.c_str());
        errno = error;
        return std::nullopt;
    };
    struct stat st {};
    if (::fstat(fd.Get(), &st) != 0)
        return giveUp(errno);
    if (device && st.st_dev != *device)
        return giveUp(EXDEV);
    // Both slots exist from the start, so a record never changes the length.
    const std::vector<char> zeros(2 * kSlotBytes, 0);
    // A short write sets no errno, so ENOSPC is reported when errno is zero.
    if (::pwrite(fd.Get(), zeros.data(), zeros.size(), 0) != static_cast<ssize_t>(zeros.size()))
        return giveUp(errno ? errno : ENOSPC);
    if (::fsync(fd.Get()) != 0 || !SyncFolder(root))
        return giveUp(errno);
    TSlackJournal journal;
    journal.FFd = std::move(fd);
    journal.FInode = st.st_ino;
    journal.FRoot = root;
    return journal;
}

bool TSlackJournal::Record(TSlackRecord record)
{
    // The first record gets sequence 1 and goes to offset 16384, the second to offset 0, the third
    // to 16384 again.
    record.Sequence = ++FSequence;
    const std::string text = EncodeSlackRecord(record);
    // The line must leave at least one zero byte in its slot: a line of 16384 bytes or more is
    // refused.
    if (text.size() >= kSlotBytes) {
        errno = ENAMETOOLONG;
        return false;
    }
    // The whole slot is written, so the zeros overwrite what is left of a longer earlier record.
    std::vector<char> slot(kSlotBytes, 0);
    std::copy(text.begin(), text.end(), slot.begin());
    const auto offset = static_cast<off_t>((record.Sequence % 2) * kSlotBytes);
    const ssize_t written = ::pwrite(FFd.Get(), slot.data(), slot.size(), offset);
    if (written != static_cast<ssize_t>(slot.size())) {
        if (written >= 0)
            errno = ENOSPC;
        return false;
    }
    // fdatasync suffices because the file's length never changes after Create.
    return ::fdatasync(FFd.Get()) == 0;
}

bool TSlackJournal::Remove()
{
    // A journal that was never created or was already removed counts as removed.
    if (!FFd.IsOpen())
        return true;
    FFd.Close();
    return Discard(FRoot);
}

TSlackJournal::TFound TSlackJournal::Read(const std::string& root)
{
    TFound found;
    // O_NONBLOCK keeps the open from waiting on a FIFO placed under this name; the S_ISREG check
    // below then refuses it.
    const platform::TFd fd(::open(JournalPath(root).c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK));
    if (!fd.IsOpen()) {
        // Only ENOENT means there is no journal; any other failure reports one present but
        // unreadable.
        if (errno != ENOENT) {
            found.Present = true;
            found.Error = errno;
        }
        return found;
    }
    found.Present = true;
    struct stat st {};
    if (::fstat(fd.Get(), &st) != 0 || !S_ISREG(st.st_mode)) {
        found.Error = S_ISREG(st.st_mode) ? errno : EINVAL;
        return found;
    }
    std::string bytes(2 * kSlotBytes, '\0');
    const ssize_t got = ::pread(fd.Get(), bytes.data(), bytes.size(), 0);
    if (got < 0) {
        found.Error = errno;
        return found;
    }
    // A short file yields fewer slots; a partial last slot is still decoded.
    bytes.resize(static_cast<size_t>(got));
    for (size_t offset = 0; offset < bytes.size(); offset += kSlotBytes) {
        const auto record = DecodeSlackRecord(bytes.substr(offset, kSlotBytes));
        // When neither slot decodes, Newest stays empty while Present is true.
        if (record && (!found.Newest || record->Sequence > found.Newest->Sequence))
            found.Newest = record;
    }
    return found;
}

bool TSlackJournal::Discard(const std::string& root)
{
    // A missing journal is not an error; the folder sync makes the removal durable.
    if (::unlink(JournalPath(root).c_str()) != 0 && errno != ENOENT)
        return false;
    return SyncFolder(root);
}
