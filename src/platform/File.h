#pragma once
// An open Location: an ordinary file, a block device or a virtual volume of
// the drive table, behind one move-only handle.
//
// Windows notions map as follows: share modes become a non-blocking flock on
// ordinary files (exclusive when others may not read, or when we write and
// others may not); a device opened for writing without write sharing has its
// file systems unmounted and is then opened O_EXCL; "create always" is refused
// for devices and virtual volumes.
#include "platform/DriveTable.h"
#include "platform/FileIo.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace platform {

enum class TAccess { acRead, acWrite, acReadWrite };

enum TShare : unsigned {
    shNone = 0,
    shRead = 1,
    shWrite = 2,
    shDelete = 4,
};

enum class TDisposition {
    dpOpenExisting, // fail when missing
    dpOpenAlways,   // create when missing, never truncate
    dpCreateAlways, // create or truncate
};

enum TFileFlags : unsigned {
    ffNone = 0,
    ffWriteThrough = 1, // O_DSYNC
    ffRandomAccess = 2, // an access-pattern hint only
    // O_DIRECT: bypass the page cache (aligned buffers, offsets and lengths
    // needed). A request: where the file system refuses it, the file opens
    // through the cache; IsDirect() tells.
    ffNoBuffering = 4,
};

enum class TFileKind { fkRegular, fkBlockDevice, fkVirtualVolume, fkOther };

// Outcome of one transfer: the bytes moved before the first error, and that
// error (0 when none). A read returning 0 bytes without error is the end.
struct TIoResult {
    size_t Bytes = 0;
    int Error = 0;
    bool Ok() const { return Error == 0; }
};

// Does a native path name a device (under /dev)? A missing one is a mistyped
// device name, and never becomes a new file there.
bool NamesADevice(const std::string& path);

// Is the text a Device path "\\.\X:" (letter of either case)? Gives the letter.
bool IsDevicePath(const std::string& location, char* letter = nullptr);

// Is the text the Device path of a whole card "\\.\X:+": the disk that holds
// drive X, partition table included (WholeCardOf)? Gives the letter.
bool IsWholeCardPath(const std::string& location, char* letter = nullptr);

// The drive a Device path names: a volume of the table for "\\.\X:", the
// whole card for "\\.\X:+"; nullopt when the letter names none. Any other
// text names no drive (nullopt, *isDrivePath false).
std::optional<TDriveInfo> DriveOfDevicePath(const TDriveTable& table, const std::string& location,
                                            bool* isDrivePath = nullptr);

// The error codes of a device that is no longer there (unplugged, or its
// medium pulled): such a device has no more data, and no end either.
bool IsDeviceGoneError(int errorCode);

class TFile {
public:
    TFile() = default;
    TFile(TFile&&) noexcept = default;
    TFile& operator=(TFile&&) noexcept = default;

    // Opens a Location. Throws EOSError (EDriveConfigError for a malformed drive table).
    static TFile Open(const std::string& location, TAccess access, unsigned share,
                      TDisposition disposition, unsigned flags = ffNone);

    bool IsOpen() const { return FIo != nullptr; }
    TFileKind Kind() const { return FKind; }
    const std::string& Path() const { return FPath; } // the native path opened
    int Fd() const { return FIo ? FIo->Fd() : -1; }

    // Reads until count bytes, the end or an error.
    TIoResult Read(void* buffer, size_t count);
    // Writes all bytes or stops at the first error (ENOSPC past a volume's end).
    TIoResult Write(const void* buffer, size_t count);
    // Positioned transfers that leave the current position alone.
    TIoResult ReadAt(void* buffer, size_t count, int64_t offset);
    TIoResult WriteAt(const void* buffer, size_t count, int64_t offset);

    // Moves the position (whence as lseek). Returns the new position, or -1 with errno set.
    int64_t Seek(int64_t offset, int whence);
    int64_t Position() const;
    // Length of a file, a block device or a virtual volume; -1 with errno set on failure.
    int64_t Size() const;
    // Cuts or extends an ordinary file at the current position.
    bool SetEndOfFile();
    // Do transfers bypass the page cache (opened with ffNoBuffering and granted)?
    bool IsDirect() const;
    // Was it opened with ffWriteThrough: is each write on the medium when it returns?
    bool WritesThrough() const { return FWriteThrough; }
    // Turns direct I/O on or off for the transfers to come; false with errno
    // set where the file refuses it.
    bool SetDirect(bool direct);
    bool Flush();
    // Closes and reports a failed close as EOSError; the destructor ignores it.
    void Close();
    // After a transfer failed with errorCode: did it fail because the device
    // went away? A pulled USB drive often answers EIO first and disappears
    // from sysfs a moment later, and a card pulled from its reader leaves a
    // device of 0 bytes behind.
    bool DeviceGone(int errorCode) const;

private:
    std::unique_ptr<TFileIo> FIo;
    TFileKind FKind = TFileKind::fkOther;
    std::string FPath;
    bool FWriteThrough = false;
};

} // namespace platform
