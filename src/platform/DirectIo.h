#pragma once
// Reads that must see the medium itself, not the page cache: what direct I/O
// an open file takes, and the fallback where it takes none (a file on tmpfs),
// dropping the file's cached pages so later reads fetch them again.
#include "platform/File.h"

#include <cstddef>

namespace platform {

// The granularity of offsets and lengths that direct transfers on the open
// file need (the logical sector size of a device); 0 when the file takes no
// direct I/O.
size_t DirectIoAlignment(const TFile& file);

// Writes back and drops the cached pages of the open file or device, so the
// next reads come from the medium. False with errno set when either fails.
bool DropCachedPages(const TFile& file);

} // namespace platform
