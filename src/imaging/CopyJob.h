#pragma once
// The advanced copy job: its checks, questions and run, the same for the
// dialog and the command line.
#include "compression/CompressionLevel.h"
#include "jobs/Job.h"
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
struct TCopyChoice {
    Location Source;
    Location Destination;
    // The drives chosen in the dialog's drive lists, checked again after the
    // questions; none for a Location typed or named on the command line.
    std::optional<TDriveChoice> SourceDrive;
    std::optional<TDriveChoice> DestinationDrive;
    int64_t StartOffset = 0;
    int64_t MaxBytes = -1; // negative: no limit
    int64_t BlockSize = 16384;
    TCopyCompression Compression = ccNone;
    TCompressionLevel Level = clDefault; // when compressing
    // The destination names a device (the dialog's Device choice, a path
    // under /dev): one that does not exist is refused, never created as a file.
    bool DestinationIsDevice = false;
};

// An advanced copy from start to end: the check of the Locations, the two
// questions, the chosen drives checked again, then the raw copy, or the
// compressed copy in either direction with the destination's name in the
// gzip header, with the busy cursor. Its progress goes to display, the
// front end's own (the dialog's label), or else to a progress window of the
// host's counting to the limit or to the source's size. A finished copy
// says nothing; the engine's error is raised once the run has ended.
TExitStatus Run(IEngineHost& host, const TCopyChoice& choice, const TJobRunning& running = {},
                IProgressWindow* display = nullptr);
