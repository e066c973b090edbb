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

// Why a drive has no root for file-level work.
enum class TRootProblem {
    rpNone,
    rpUnknownDrive, // not in the drive table (or the table is malformed)
    rpNotMounted,   // no mount of the volume's whole file system (a virtual drive: no mount= folder)
    rpReadOnly,     // mounted, but only read-only
    rpCovered,      // every writable mount has another file system mounted over it
};

struct TDriveRoot {
    std::string Path;             // ends in "/"; empty with a problem
    TRootProblem Problem = TRootProblem::rpNone;
    std::string CoveredAt;        // rpCovered: the mount point another file system hides
    // The file system the root belongs to (a block device's number); nullopt
    // for a virtual drive's mount= folder, which is taken as it is.
    std::optional<dev_t> Device;
};

// The root of a drive for file-level work: for a block device the first
// writable mount of the volume that mounts the file system's own root (a
// bind mount of a subfolder does not count) and that its mount point still
// leads to; for a virtual volume its mount= folder. No path may be built
// when it has a problem.
TDriveRoot FindDriveRoot(const TDriveInfo& drive, const std::vector<TMountEntry>& mounts);
// The same for a drive of the table in force.
TDriveRoot FindDriveRootOf(char letter);

// Is path (a folder) on the file system of device now? Reads the folder
// itself, so a file system mounted over it since fails the check.
bool IsOnDevice(const std::string& path, dev_t device);

// The sysfs folder of the ext4 file system holding path
// (/sys/fs/ext4/NAME); empty for other file systems.
std::string Ext4SysfsDir(const std::string& path);

// Bytes this process can still write on the file system holding path; -1
// when it cannot be asked. Root may fill the blocks kept for root, but not
// the clusters ext4 keeps back for itself, which no write can use.
int64_t FreeBytesForCaller(const std::string& path);

// The clusters an ext4 file system keeps back for itself (sysfs
// reserved_clusters), which no write reaches, not even root's; nullopt for
// other file systems. Root may lower the number while the file system is
// mounted (the kernel takes its own default again at the next mount).
std::optional<int64_t> ReservedClustersOf(const std::string& path);
// False, errno set, when it cannot be written.
bool SetReservedClusters(const std::string& path, int64_t clusters);

// Reserves the blocks of a range of an ordinary file without writing them
// (they read as zeros), growing the file to the range's end. False, errno
// set, where the file system cannot or has no room for all of it.
bool ReserveBlocks(const TFile& file, int64_t offset, int64_t count);

// Writes everything the file system holding path has cached and empties
// the medium's own cache (syncfs). False, errno set, on an error.
bool FlushFileSystem(const std::string& path);

// The type and permission bits of an entry, a link itself rather than what
// it points to; nullopt when it cannot be read.
std::optional<mode_t> FileModeOf(const std::string& path);
// When the file at path (not followed if a link) came into being; nullopt
// where the file system keeps no birth time. A file deleted and made anew
// under the same name, even with the same inode number, has another one.
std::optional<timespec> BirthTimeOf(const std::string& path);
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
