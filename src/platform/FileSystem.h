#pragma once
// The file-level notions the shredder speaks of, in their Linux meaning:
// cluster size, a drive's root, the free space this process can fill, the
// read-only attribute, moves that never replace, opening an ordinary file
// without ever following a link on the way, and starting an outside program.
#include "platform/DriveTable.h"
#include "platform/File.h"
#include "platform/Mounts.h"

#include <cstdint>
#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

namespace platform {

// Bytes per allocation block of the file system holding path (statvfs
// f_bsize); 1 for Device paths, device nodes and paths that cannot be asked.
int64_t ClusterSizeOf(const std::string& path);

// The root of a drive for file-level work, ending in "/": for a block device
// the first writable mount of the volume that mounts the file system's own
// root (a bind mount of a subfolder does not count), for a virtual volume
// its mount= folder. Empty when there is none: no path may then be built
// from it.
std::string DriveRoot(const TDriveInfo& drive, const std::vector<TMountEntry>& mounts);
// The same for a drive of the table in force; empty for an unknown drive or
// a malformed table.
std::string DriveRootOf(char letter);

// Bytes this process can still write on the file system holding path; -1
// when it cannot be asked. Root may fill the blocks kept for root, but not
// the clusters ext4 keeps back for itself, which no write can use.
int64_t FreeBytesForCaller(const std::string& path);

// Writes everything the file system holding path has cached and empties
// the medium's own cache (syncfs). False, errno set, on an error.
bool FlushFileSystem(const std::string& path);

// The type and permission bits of an entry, a link itself rather than what
// it points to; nullopt when it cannot be read.
std::optional<mode_t> FileModeOf(const std::string& path);
// Sets the permission bits of an entry; refuses (false, errno set) a link.
bool SetFileMode(const std::string& path, mode_t mode);

// Moves an entry within its file system; never replaces an existing entry
// (false, errno EEXIST). False with errno set on failure.
bool MoveNoReplace(const std::string& from, const std::string& to);

// Opens an ordinary file as TFile::Open would, except that a symbolic link
// as the last component is refused (ELOOP), and anything but an ordinary
// file (a device node, a pipe) is refused (EINVAL) before it is opened for
// reading or writing. Creating dispositions create the file only when it is
// missing and never through a link. Throws EOSError.
TFile OpenOrdinaryFile(const std::string& path, TAccess access, unsigned share, TDisposition disposition,
                       unsigned flags = ffNone);

// Splits a command line into words at blanks; double quotes keep blanks in a
// word and are removed.
std::vector<std::string> SplitCommandLine(const std::string& commandLine);
// Starts a program (the first word, searched in PATH) with the other words
// as its arguments, without a shell, and does not wait for it. False when it
// could not be started.
bool StartProgram(const std::vector<std::string>& words);

} // namespace platform
