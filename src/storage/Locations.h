#pragma once
#include <cstdint>
#include <string>

// A Location is the text naming a source or destination of raw data: a Device
// path "\\.\X:", any other device name, or a file name. It is never
// normalised; two Locations are the same only when their texts are equal.
using Location = std::string;

// The Device path of a drive letter, "\\.\" + letter + ":", with the letter
// as it is held (the dialogs' drive lists). Whether a text is one, and of
// which letter, platform::IsDevicePath says (platform/File.h).
std::string DevicePathOf(char letter);

// The same with the letter upper-cased, as the by-letter queries build it.
std::string DriveDevicePath(char letter);

// The Device path of the whole card that holds drive letter, partition
// table included: "\\.\" + letter + ":+", the letter upper-cased.
std::string WholeCardDevicePath(char letter);

// The volume label of a drive; empty when it has none, or the drive is unknown.
std::string GetVolumeLabel(char letter);

// Size in bytes of what the path opens (a file, a device or a volume); 0 when
// it cannot be opened or measured.
uint64_t FileSizeOfPath(const std::string& path);
