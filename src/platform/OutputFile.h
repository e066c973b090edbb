#pragma once
// Files the user names for the program to write: a verify report now, and
// any other file saved where the user says. Only a regular file is ever
// written, a new one in an existing folder or an existing one; a device, a
// folder, a pipe or a socket is refused, and so is a symbolic link as the
// last part of the path, whatever it points to. As root, a report "saved"
// to /dev/sdb would otherwise overwrite a disk.
#include "platform/DriveTable.h"
#include "platform/File.h"

#include <optional>
#include <stdexcept>
#include <string>

namespace platform {

// A refused or failed output file; what() is the reason in words ("it is a
// block device", "No such file or directory").
class EOutputFileError : public std::runtime_error {
public:
    EOutputFileError(int errorCode, const std::string& reason) : std::runtime_error(reason), FErrorCode(errorCode) {}
    int ErrorCode() const noexcept { return FErrorCode; }

private:
    int FErrorCode;
};

// Why path cannot take an output file, in words, or nullopt when it names an
// existing regular file or a new name in an existing folder. Nothing is
// created, and links are not followed at the last part of the path.
std::optional<std::string> OutputFileRefusal(const std::string& path);

// Opens the output file for writing: created when missing, never through a
// link, and emptied when empty is set (an existing file is otherwise left as
// it is until written). The file is checked on the very handle that is
// opened, so nothing put in its place meanwhile is written. Throws
// EOutputFileError.
TFile OpenOutputFile(const std::string& path, bool empty);

// Does path (the file, or its folder while it does not exist) lie on the
// drive: on a file system of the drive's volume (for a whole disk, of any of
// its partitions), or, for a virtual volume, its backing file itself or a
// file under its mount= folder? Such a file would be lost when the drive is
// overwritten, and its mount folder may be gone by the time it is written.
bool OutputFileOnDrive(const std::string& path, const TDriveInfo& drive);

} // namespace platform
