#pragma once
// What TFile::Open opens for a Location, the same on every system: the drive
// a \\.\X: text names and the path it maps to, or the text as a native path.
#include "platform/DriveTable.h"

#include <optional>
#include <string>

namespace platform::detail {

struct TOpenTarget {
    std::optional<TDriveInfo> Drive; // set for a \\.\X: text
    std::string Path;
};

// Throws EOSError: no drive has the letter (ENODEV), or nothing is named (ENOENT).
TOpenTarget ResolveOpenTarget(const std::string& location);

} // namespace platform::detail
