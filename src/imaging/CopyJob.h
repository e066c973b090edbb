#pragma once
// The checks and questions of an advanced copy, shared by the dialog and the
// command line so both say exactly the same.
#include "compression/CompressionLevel.h"
#include "engine/BlockLoop.h"
#include "storage/Locations.h"

#include <cstdint>
#include <optional>
#include <string>

// The first failing check's message, or nullopt when the copy may go on.
std::optional<std::string> ValidateCopyLocations(const std::string& source, const std::string& destination);

// First question: what is copied where.
std::string CopyConfirmationText(const std::string& source, const std::string& destination);

// Second question: the destination will be overwritten.
std::string OverwriteWarningText(const std::string& destination);

// The name stored in a gzip header: the file-name part of a Location (after
// its last \ or : or /) without a trailing ".gz", or "image.img" when that
// leaves nothing.
std::string GzipNameOf(const std::string& location);

// The file filter of image files in the imaging dialogs' file editors.
constexpr const char* kImageFileFilter = "All image files (*.img, *.gz)|*.img;*.gz|Uncompressed image files (*.img)|*.img|"
                                         "Compressed image files (*.gz)|*.gz|All files|*.*";
// The same for the image to restore, which may come in any format a restore reads.
constexpr const char* kRestoreImageFileFilter =
    "All image files (*.img, *.gz, *.xz, *.zst, *.bz2)|*.img;*.gz;*.xz;*.zst;*.bz2|Uncompressed image files (*.img)|"
    "*.img|Compressed image files (*.gz, *.xz, *.zst, *.bz2)|*.gz;*.xz;*.zst;*.bz2|All files|*.*";

// What an advanced copy does with the data on the way.
enum TCopyCompression { ccNone, ccCompress, ccDecompress };

// Everything the user chose for an advanced copy.
struct TAdvancedCopyPlan {
    Location Source;
    Location Destination;
    int64_t StartOffset = 0;
    int64_t MaxBytes = -1; // negative: no limit
    int64_t BlockSize = 16384;
    TCopyCompression Compression = ccNone;
    TCompressionLevel Level = clDefault; // when compressing
    // The destination names a device (the dialog's Device choice): one that
    // does not exist is refused, never created as a file.
    bool DestinationIsDevice = false;
};

// Runs the engine of the plan: the raw copy, or the compressed copy in
// either direction with the destination's name in the gzip header. Raises
// the engine's error.
bool RunAdvancedCopy(const TAdvancedCopyPlan& plan, const TCopyProgressCallback& progress);
