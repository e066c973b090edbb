/*
 * Opens the locations the program transfers data through and moves bytes through them. A path of
 * the form \\.\X: or \\.\X:+ is looked up in the drive table and replaced by that drive's Target;
 * any other string is used as the path itself. TFile then hands each read or write to FIo, while
 * TransferAll repeats the call until the whole count has moved, the data ends or an error occurs.
 * Every member returns EBADF while FIo is empty, and Close empties it.
 */
#include "platform/File.h"

#include "platform/Interrupt.h"
#include "platform/OSError.h"
#include "platform/OpenTarget.h"
#include "platform/Translation.h"

#include <cctype>
#include <cerrno>

// What an open Location does the same on every system: the loops over one
// step's transfers, the position and the size.
namespace platform {

bool IsDevicePath(const std::string& location, char* letter)
{
    // Accepts only the six-character form \\.\X: with a letter in the fifth place; for example
    // \\.\e: passes and sets letter to E, while any longer or shorter string fails at once.
    if (location.size() != 6 || location.compare(0, 4, "\\\\.\\") != 0 || location[5] != ':' ||
        !std::isalpha(static_cast<unsigned char>(location[4])))
        return false;
    if (letter)
        *letter = static_cast<char>(std::toupper(static_cast<unsigned char>(location[4])));
    return true;
}

bool IsWholeCardPath(const std::string& location, char* letter)
{
    // A whole-card path is a device path with one trailing '+', seven characters in all, as in
    // \\.\E:+.
    return location.size() == 7 && location[6] == '+' && IsDevicePath(location.substr(0, 6), letter);
}

std::optional<TDriveInfo> DriveOfDevicePath(const TDriveTable& table, const std::string& location, bool* isDrivePath)
{
    char letter = 0;
    const bool volume = IsDevicePath(location, &letter);
    // Tried only when the string is not a plain volume path, because both forms set the same
    // letter; a card goes to WholeCardOf and a volume goes to table.Find.
    const bool card = !volume && IsWholeCardPath(location, &letter);
    if (isDrivePath)
        *isDrivePath = volume || card;
    if (card)
        return WholeCardOf(table, letter);
    if (const TDriveInfo* drive = volume ? table.Find(letter) : nullptr)
        return *drive;
    return std::nullopt;
}

detail::TOpenTarget detail::ResolveOpenTarget(const std::string& location)
{
    TOpenTarget target;
    target.Path = location;
    char letter = 0;
    if (IsDevicePath(location, &letter) || IsWholeCardPath(location, &letter)) {
        target.Drive = DriveOfDevicePath(LoadDriveTable(), location);
        if (!target.Drive)
            throw EOSError(ENODEV,
                           TrFill("No drive %1 for", {std::string(1, letter) + (location.size() == 7 ? ":+" : ":")}),
                           location);
        // From here on the path opened is the drive's Target, not the \\.\X: name. An empty Target
        // is caught by the ENOENT check below.
        target.Path = target.Drive->Target;
    }
    if (target.Path.empty())
        throw EOSError(ENOENT, Tr("Cannot open"), location);
    return target;
}

namespace {

// Moves count bytes with transfer(at, remaining, done) until all are moved,
// the end (0 from a read) or an error; EINTR retries. A write that moves
// nothing is a full device. stopEarly: pipes deliver what they have.
template <class TTransfer>
TIoResult TransferAll(size_t count, bool write, bool stopEarly, TTransfer transfer)
{
    TIoResult result;
    while (result.Bytes < count) {
        const ssize_t n = transfer(result.Bytes);
        if (n < 0) {
            // An interrupted call is retried unless a stop was requested; in that case EINTR is
            // reported, so a read blocked on a stalled pipe ends.
            if (errno == EINTR && !InterruptRequested())
                continue;
            result.Error = errno;
            break;
        }
        // Zero from a read is the end of the data and is not an error. Zero from a write means
        // nothing more fits, so it is reported as ENOSPC.
        if (n == 0) {
            if (write)
                result.Error = ENOSPC;
            break;
        }
        result.Bytes += static_cast<size_t>(n);
        if (stopEarly)
            break;
    }
    return result;
}

} // namespace

TIoResult TFile::Read(void* buffer, size_t count)
{
    if (!FIo)
        return {0, EBADF};
    auto* bytes = static_cast<char*>(buffer);
    // Only handles of kind fkOther return after their first partial read. Files and devices of the
    // other kinds keep reading until count bytes arrive or the data ends.
    return TransferAll(count, false, FKind == TFileKind::fkOther,
                       [&](size_t done) { return FIo->Read(bytes + done, count - done); });
}

TIoResult TFile::Write(const void* buffer, size_t count)
{
    if (!FIo)
        return {0, EBADF};
    const auto* bytes = static_cast<const char*>(buffer);
    return TransferAll(count, true, false, [&](size_t done) { return FIo->Write(bytes + done, count - done); });
}

TIoResult TFile::ReadAt(void* buffer, size_t count, int64_t offset)
{
    if (!FIo)
        return {0, EBADF};
    auto* bytes = static_cast<char*>(buffer);
    return TransferAll(count, false, false, [&](size_t done) {
        // The offset advances by the bytes already moved, so a retry after a short transfer
        // continues where the previous call stopped and never repeats a range.
        return FIo->ReadAt(bytes + done, count - done, offset + static_cast<int64_t>(done));
    });
}

TIoResult TFile::WriteAt(const void* buffer, size_t count, int64_t offset)
{
    if (!FIo)
        return {0, EBADF};
    const auto* bytes = static_cast<const char*>(buffer);
    return TransferAll(count, true, false, [&](size_t done) {
        return FIo->WriteAt(bytes + done, count - done, offset + static_cast<int64_t>(done));
    });
}

int64_t TFile::Seek(int64_t offset, int whence)
{
    if (!FIo) {
        errno = EBADF;
        return -1;
    }
    return FIo->Seek(offset, whence);
}

int64_t TFile::Position() const
{
    if (!FIo) {
        errno = EBADF;
        return -1;
    }
    return FIo->Position();
}

int64_t TFile::Size() const
{
    if (!FIo) {
        errno = EBADF;
        return -1;
    }
    return FIo->Size();
}

void TFile::Close()
{
    if (!FIo)
        return;
    // FIo is moved out before closing, so the TFile counts as closed even when Close throws, and a
    // second Close returns at once.
    const auto io = std::move(FIo);
    if (!io->Close())
        throw EOSError(errno, Tr("Cannot close"), FPath);
}

} // namespace platform
