/*
 * Keeps the blocks a probe is about to overwrite in an append-only undo file, so they survive a
 * killed process or a power cut. The file holds a digested header, then entries that each carry
 * their own digest: block entries with a record's first block, count and saved data, and restoring
 * entries marking the batch being written back. Create writes and syncs the header under a
 * temporary name and then links it in; Append adds block entries, which Commit makes durable. Open
 * replays entries up to the first torn one. MarkRestoring, Data, Remove and SetAside serve the
 * write-back, and every write goes at FEnd, the append offset.
 */
#include "verify/ProbeUndo.h"

#include "storage/KivError.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <xxhash.h>

namespace {

// Open rejects any file that does not start with these bytes.
constexpr char kMagic[8] = {'D', 'W', 'U', 'N', 'D', 'O', '0', '1'};
// Each entry starts with one of these type tags; Open stops at any other value.
constexpr uint32_t kBlocksEntry = 1;
constexpr uint32_t kRestoringEntry = 2;
// Saved blocks up to this much are also kept in memory, so a write-back
// reads no file; the rest is read back from the file.
constexpr size_t kMemoryBudgetBytes = 8u << 20;
// The longest identity the header takes.
constexpr uint32_t kMaxIdentityBytes = 4096;

// The message given with every system error this file raises through Fail.
const std::string kUnableText = TrNoop("Unable to keep the blocks the probe overwrites");

// Little helpers that put plain values into a byte string and take them out.
template <class T>
void Put(std::vector<uint8_t>& out, T value)
{
    // Values are stored in host byte order and layout, so a file reads back only where those
    // match.
    const auto* bytes = reinterpret_cast<const uint8_t*>(&value);
    out.insert(out.end(), bytes, bytes + sizeof value);
}

template <class T>
bool Take(const std::vector<uint8_t>& in, size_t& at, T& value)
{
    // at is tested against the size first, so size - at cannot wrap. On failure, at and value are
    // left unchanged.
    if (at > in.size() || in.size() - at < sizeof value)
        return false;
    std::memcpy(&value, in.data() + at, sizeof value);
    at += sizeof value;
    return true;
}

uint64_t Digest(const uint8_t* data, size_t bytes)
{
    return XXH3_64bits(data, bytes);
}

std::string FolderOf(const std::string& path)
{
    const auto slash = path.rfind('/');
    // "a/b" gives "a", "/x" gives "/", and "x" gives ".".
    return slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
}

// Makes the folder and those above it, private to the user where made here.
int MakeFolders(const std::string& folder)
{
    struct stat st {};
    // An existing folder ends the recursion; "/" and "." are their own parents, so the recursion
    // always stops.
    if (::stat(folder.c_str(), &st) == 0)
        return S_ISDIR(st.st_mode) ? 0 : ENOTDIR;
    const std::string parent = FolderOf(folder);
    if (parent != folder)
        if (const int error = MakeFolders(parent))
            return error;
    // EEXIST is accepted in case the folder appeared between the stat and the mkdir.
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST)
        return errno;
    return 0;
}

// Puts a folder's entries (a file made or removed in it) on the disk.
bool SyncFolder(const std::string& folder)
{
    platform::TFd fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    // Syncing the folder makes a link or unlink in it durable, not just the file's data.
    return fd.IsOpen() && ::fsync(fd.Get()) == 0;
}

std::vector<uint8_t> ReadWholeFile(int fd, int& error)
{
    std::vector<uint8_t> bytes;
    uint8_t chunk[65536];
    int64_t at = 0;
    for (;;) {
        // Each read gives its offset explicitly, so the descriptor's position does not matter. A
        // read interrupted by a signal is retried.
        const ssize_t n = ::pread(fd, chunk, sizeof chunk, at);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            error = errno;
            return {};
        }
        if (n == 0)
            return bytes;
        bytes.insert(bytes.end(), chunk, chunk + n);
        at += n;
    }
}

} // namespace

// Both variables are used only when they hold an absolute path; otherwise no folder is known and
// the caller cannot keep the data.
std::optional<std::string> TProbeUndoFile::Folder()
{
    const char* state = std::getenv("XDG_STATE_HOME");
    if (state && state[0] == '/')
        return std::string(state) + "/drivewright";
    const char* home = std::getenv("HOME");
    if (home && home[0] == '/')
        return std::string(home) + "/.local/state/drivewright";
    return std::nullopt;
}

// The name is a readable prefix of at most 64 characters, with any other character turned into
// '_', followed by a 16-hex-digit digest of the full identity. Identities that differ only past 64
// characters or in replaced characters still get different names; "SD card #1" gives the prefix
// "SD_card__1".
std::string TProbeUndoFile::FileName(const std::string& identity)
{
    std::string readable;
    for (char c : identity) {
        const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
                           c == '.' || c == '_';
        if (readable.size() < 64)
            readable += plain ? c : '_';
    }
    char digest[17];
    std::snprintf(digest, sizeof digest, "%016llx",
                  static_cast<unsigned long long>(XXH3_64bits(identity.data(), identity.size())));
    return "probe-" + readable + "-" + digest + ".undo";
}

void TProbeUndoFile::Fail(int error) const
{
    throw EKivError::System(kUnableText, FPath, error);
}

TProbeUndoFile TProbeUndoFile::Create(const std::string& path, const TProbeUndoHeader& header)
{
    TProbeUndoFile file;
    file.FPath = path;
    file.FHeader = header;
    // The identity is cut to the length Open accepts.
    if (header.Identity.size() > kMaxIdentityBytes)
        file.FHeader.Identity.resize(kMaxIdentityBytes);
    if (const int error = MakeFolders(FolderOf(path)))
        file.Fail(error);
    // The header is whole on disk before the file has its name, so a kill at
    // any point leaves either no file or one that can be read. A temporary
    // file left by such a kill holds no saved block: nothing is written to
    // the card before the name exists.
    const std::string temporary = path + ".new";
    ::unlink(temporary.c_str());
    // O_EXCL makes the open fail if a temporary file was made between the unlink and this call.
    file.FFd = platform::TFd(::open(temporary.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
    if (!file.FFd.IsOpen())
        file.Fail(errno);
    // Header layout: the magic, BlockBytes, the identity length, Salt, ClaimedBytes, the identity
    // bytes, then a digest of all of these.
    std::vector<uint8_t> bytes(kMagic, kMagic + sizeof kMagic);
    Put(bytes, file.FHeader.BlockBytes);
    Put(bytes, static_cast<uint32_t>(file.FHeader.Identity.size()));
    Put(bytes, file.FHeader.Salt);
    Put(bytes, file.FHeader.ClaimedBytes);
    bytes.insert(bytes.end(), file.FHeader.Identity.begin(), file.FHeader.Identity.end());
    Put(bytes, Digest(bytes.data(), bytes.size()));
    file.WriteAll(bytes);
    // The header is synced before the link, so a file under the real name always has a whole
    // header.
    file.Commit();
    // link never replaces a file of that name.
    const int linked = ::link(temporary.c_str(), path.c_str()) == 0 ? 0 : errno;
    ::unlink(temporary.c_str());
    // If a file already exists at path, the link fails and that file is left untouched; the
    // temporary file is already gone.
    if (linked != 0)
        file.Fail(linked);
    // Without the folder sync, a power cut could lose the new name.
    if (!SyncFolder(FolderOf(path)))
        file.Fail(errno);
    return file;
}

std::optional<TProbeUndoFile> TProbeUndoFile::Open(const std::string& path)
{
    TProbeUndoFile file;
    file.FPath = path;
    file.FFd = platform::TFd(::open(path.c_str(), O_RDWR | O_CLOEXEC));
    if (!file.FFd.IsOpen()) {
        // No file means no interrupted probe.
        if (errno == ENOENT)
            return std::nullopt;
        file.Fail(errno);
    }
    int error = 0;
    const std::vector<uint8_t> bytes = ReadWholeFile(file.FFd.Get(), error);
    if (error != 0)
        file.Fail(error);

    size_t at = 0;
    uint32_t identityBytes = 0;
    TProbeUndoHeader& header = file.FHeader;
    // The comma operator moves at past the magic before the fields are taken. The last test makes
    // sure the identity and the header digest are both present.
    const bool headerRead = bytes.size() >= sizeof kMagic && std::memcmp(bytes.data(), kMagic, sizeof kMagic) == 0 &&
                            (at = sizeof kMagic, Take(bytes, at, header.BlockBytes)) &&
                            Take(bytes, at, identityBytes) && identityBytes <= kMaxIdentityBytes &&
                            Take(bytes, at, header.Salt) && Take(bytes, at, header.ClaimedBytes) &&
                            bytes.size() - at >= identityBytes + sizeof(uint64_t);
    if (!headerRead || header.BlockBytes == 0)
        throw EKivError(Tr("The undo file of an interrupted probe cannot be read"), path + ": " + Tr("it is not whole"));
    header.Identity.assign(reinterpret_cast<const char*>(bytes.data() + at), identityBytes);
    at += identityBytes;
    uint64_t digest = 0;
    const size_t headerEnd = at;
    // This Take cannot fail, because the length test above already covered the digest.
    Take(bytes, at, digest);
    if (digest != Digest(bytes.data(), headerEnd))
        throw EKivError(Tr("The undo file of an interrupted probe cannot be read"), path + ": " + Tr("it is not whole"));

    // Entries up to the first that is not whole: a power cut tore it before
    // its blocks were written to the card, or it marks a write-back that
    // the next one simply does again.
    for (;;) {
        // start marks where this entry's tag begins, because the entry digest covers the tag as
        // well.
        const size_t start = at;
        uint32_t type = 0;
        if (!Take(bytes, at, type))
            break;
        if (type == kBlocksEntry) {
            int64_t first = 0;
            uint32_t count = 0, reserved = 0;
            if (!Take(bytes, at, first) || !Take(bytes, at, count) || !Take(bytes, at, reserved))
                break;
            // The size is computed in 64 bits: 8 blocks of 4096 need 32768 data bytes plus the
            // 8-byte digest after them.
            const uint64_t dataBytes = uint64_t(count) * header.BlockBytes;
            if (count == 0 || first < 0 || bytes.size() - at < dataBytes + sizeof(uint64_t))
                break;
            const size_t dataAt = at;
            at += dataBytes;
            const size_t end = at;
            if (!Take(bytes, at, digest) || digest != Digest(bytes.data() + start, end - start))
                break;
            // Only the data's offset is kept; an empty memory slot makes Data read the blocks from
            // the file.
            file.FRecords.push_back({first, count, static_cast<int64_t>(dataAt)});
            file.FMemory.emplace_back();
        } else if (type == kRestoringEntry) {
            uint64_t from = 0, to = 0;
            if (!Take(bytes, at, from) || !Take(bytes, at, to))
                break;
            const size_t end = at;
            // A mark is accepted only if from ≤ to ≤ the records read so far. A later valid mark
            // replaces an earlier one.
            if (!Take(bytes, at, digest) || digest != Digest(bytes.data() + start, end - start) || from > to ||
                to > file.FRecords.size())
                break;
            file.FMark = TProbeRestoreMark{static_cast<size_t>(from), static_cast<size_t>(to)};
        } else {
            break;
        }
        // FEnd moves only past whole entries, so the next append writes over any torn tail.
        file.FEnd = static_cast<int64_t>(at);
    }
    if (file.FEnd == 0)
        file.FEnd = static_cast<int64_t>(headerEnd + sizeof(uint64_t));
    return file;
}

void TProbeUndoFile::WriteAll(std::span<const uint8_t> bytes)
{
    size_t done = 0;
    while (done < bytes.size()) {
        // Writes go at FEnd and advance it. A write that moves nothing is reported as ENOSPC.
        const ssize_t n = ::pwrite(FFd.Get(), bytes.data() + done, bytes.size() - done, FEnd);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            Fail(n < 0 ? errno : ENOSPC);
        done += static_cast<size_t>(n);
        FEnd += n;
    }
}

void TProbeUndoFile::Append(int64_t firstBlock, uint32_t blockCount, std::span<const uint8_t> data)
{
    std::vector<uint8_t> entry;
    // Entry layout: tag, first block, count, a zero word, the data, then a digest of all of these.
    // The data therefore starts 20 bytes into the entry.
    entry.reserve(data.size() + 32);
    Put(entry, kBlocksEntry);
    Put(entry, firstBlock);
    Put(entry, blockCount);
    Put(entry, uint32_t{0});
    const int64_t dataAt = FEnd + static_cast<int64_t>(entry.size());
    entry.insert(entry.end(), data.begin(), data.end());
    Put(entry, Digest(entry.data(), entry.size()));
    // Append does not sync; the entry is durable only after Commit.
    WriteAll(entry);
    FRecords.push_back({firstBlock, blockCount, dataAt});
    // Copies stay in memory while their total is at most 8 MiB. With 2 MiB records, the first four
    // are kept and the fifth is read back from the file. FMemory stays parallel to FRecords either
    // way.
    if (FMemoryBytes + data.size() <= kMemoryBudgetBytes) {
        FMemory.emplace_back(data.begin(), data.end());
        FMemoryBytes += data.size();
    } else {
        FMemory.emplace_back();
    }
}

void TProbeUndoFile::Commit()
{
    // fdatasync puts the appended data on disk without the file's other metadata.
    if (::fdatasync(FFd.Get()) != 0)
        Fail(errno);
}

void TProbeUndoFile::MarkRestoring(size_t inFlightFrom, size_t doneFrom)
{
    std::vector<uint8_t> entry;
    Put(entry, kRestoringEntry);
    Put(entry, static_cast<uint64_t>(inFlightFrom));
    Put(entry, static_cast<uint64_t>(doneFrom));
    Put(entry, Digest(entry.data(), entry.size()));
    WriteAll(entry);
    // The mark is synced before FMark is set and before any block of its batch is written.
    Commit();
    FMark = TProbeRestoreMark{inFlightFrom, doneFrom};
}

std::vector<uint8_t> TProbeUndoFile::Data(size_t i) const
{
    // at(i) throws for an index past the records.
    const TProbeUndoRecord& record = FRecords.at(i);
    const size_t bytes = size_t(record.BlockCount) * FHeader.BlockBytes;
    // The memory copy is used only when it holds the whole record; an empty slot falls back to the
    // file.
    if (FMemory[i].size() == bytes)
        return FMemory[i];
    std::vector<uint8_t> data(bytes);
    size_t done = 0;
    while (done < bytes) {
        const ssize_t n = ::pread(FFd.Get(), data.data() + done, bytes - done, record.DataOffset + int64_t(done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            Fail(n < 0 ? errno : EIO);
        done += static_cast<size_t>(n);
    }
    return data;
}

void TProbeUndoFile::Remove()
{
    // A file already gone is accepted; the result of the folder sync is not checked.
    if (::unlink(FPath.c_str()) != 0 && errno != ENOENT)
        Fail(errno);
    FFd.Close();
    SyncFolder(FolderOf(FPath));
}

// Moves the file aside by link and unlink under a timestamped name.
std::string TProbeUndoFile::SetAside()
{
    char stamp[32];
    const std::time_t now = std::time(nullptr);
    std::tm local {};
    ::localtime_r(&now, &local);
    std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &local);
    // A link never replaces a file: an earlier one kept the same second stays.
    std::string aside = FPath + ".kept-" + stamp;
    // Names are tried without a suffix, then with -2 to -100, while each one exists; any other
    // error, or running out of suffixes, fails.
    for (int n = 2; ::link(FPath.c_str(), aside.c_str()) != 0; ++n) {
        if (errno != EEXIST || n > 100)
            Fail(errno);
        aside = FPath + ".kept-" + stamp + "-" + std::to_string(n);
    }
    // The undo file leaves its own name only after the kept copy exists.
    if (::unlink(FPath.c_str()) != 0)
        Fail(errno);
    FFd.Close();
    SyncFolder(FolderOf(FPath));
    return aside;
}
