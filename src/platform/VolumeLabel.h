#pragma once
#include "platform/DriveTable.h"

#include <string>

namespace platform {

// The label of a drive: given in the drive table for virtual volumes; for a
// block device, udev's by-label links (readable without root), else a
// libblkid probe of the device. Empty when unknown.
std::string VolumeLabelOf(const TDriveInfo& drive, const std::string& byLabelDir = "/dev/disk/by-label");

} // namespace platform
