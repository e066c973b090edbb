#pragma once
// A file or volume opened for writes that are on the medium when they
// return: direct (O_DIRECT, no copy through the page cache) where the target
// allows it, synchronous (O_DSYNC) where it does not. A write the direct path
// refuses (an unaligned tail) goes through the cache and is synced before it
// returns. Flush() empties the medium's own cache; callers flush at the end
// of every pass and before they report success.
#include "platform/File.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace platform {

class TWriteThroughFile {
public:
    // Opens a Location for reading and writing as TFile::Open does (a Device
    // path or block device opened without write sharing is unmounted and held
    // exclusively). ordinaryFileOnly: through OpenOrdinaryFile, so a link or
    // device name is refused. Throws EOSError.
    static TWriteThroughFile Open(const std::string& location, unsigned share, TDisposition disposition,
                                  bool ordinaryFileOnly);

    TIoResult WriteAt(const void* data, size_t count, int64_t offset);
    // Reserves the blocks of a range of an ordinary file without writing
    // them (they read as zeros), growing the file to its end. False, errno
    // set, where the file system cannot or has no room for all of it.
    bool Allocate(int64_t offset, int64_t count);
    // False with errno set when the medium reports an error.
    bool Flush();
    int64_t Size() const { return FFile.Size(); }
    TFile& File() { return FFile; }
    // Closes and reports a failed close as EOSError.
    void Close() { FFile.Close(); }

private:
    TFile FFile;
    bool FSyncEachWrite = false; // direct I/O was given up for an unaligned write
};

} // namespace platform
