#pragma once
// Between the drive table's parser and the system's side of it
// (DriveTableLinux.cpp; win/DriveTableWin.cpp on Windows).
#include "platform/DriveTable.h"

#include <string>

namespace platform::detail {

std::string Trim(const std::string& text);

// Does an existing target name a volume of the system rather than an image
// file (a block device; on Windows a \\.\X: volume)?
bool IsVolumeTarget(const std::string& target);

// What the system tells of a volume target: its mount point when none was
// given, whether it holds the running system, and its identity.
void DescribeVolume(TDriveInfo& drive, const TSystemPaths& paths);

} // namespace platform::detail
