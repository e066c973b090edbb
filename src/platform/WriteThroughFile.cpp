/*
 * Opens a file so that writes reach the device before returning: by direct I/O where possible, by
 * write-through otherwise. When the kernel rejects an unaligned direct write, WriteAt switches to
 * cached writes followed by fdatasync and keeps syncing after every later write.
 */
#include "platform/WriteThroughFile.h"

#include "platform/FileSystem.h"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace platform {

TWriteThroughFile TWriteThroughFile::Open(const std::string& location, unsigned share, TDisposition disposition,
                                          bool ordinaryFileOnly)
{
    const auto open = [&](unsigned flags) {
        return ordinaryFileOnly ? OpenOrdinaryFile(location, TAccess::acReadWrite, share, disposition, flags)
                                : TFile::Open(location, TAccess::acReadWrite, share, disposition, flags);
    };
    TWriteThroughFile file;
    file.FFile = open(ffNoBuffering);
    if (!file.FFile.IsDirect()) {
        // O_DSYNC cannot be switched on later; the second open replaces the first.
        file.FFile = TFile();
        file.FFile = open(ffWriteThrough);
    }
    return file;
}

TIoResult TWriteThroughFile::WriteAt(const void* data, size_t count, int64_t offset)
{
    TIoResult result = FFile.WriteAt(data, count, offset);
    // Bytes written before EINVAL are kept, and the rest is written from that point through the
    // cache.
    if (result.Error == EINVAL && FFile.IsDirect()) {
        // Direct I/O wants lengths and offsets in whole sectors; the rest goes
        // through the cache from now on, each write synced at once.
        const int flags = ::fcntl(FFile.Fd(), F_GETFL);
        // If O_DIRECT cannot be cleared, the first error is returned as it is.
        if (flags == -1 || ::fcntl(FFile.Fd(), F_SETFL, flags & ~O_DIRECT) != 0)
            return result;
        FSyncEachWrite = true;
        const TIoResult rest = FFile.WriteAt(static_cast<const char*>(data) + result.Bytes, count - result.Bytes,
                                             offset + static_cast<int64_t>(result.Bytes));
        result.Bytes += rest.Bytes;
        result.Error = rest.Error;
    }
    // A sync failure is reported only when the write had no error, so the first error is kept.
    if (result.Bytes > 0 && FSyncEachWrite && ::fdatasync(FFile.Fd()) != 0 && result.Error == 0)
        result.Error = errno;
    return result;
}

bool TWriteThroughFile::Allocate(int64_t offset, int64_t count)
{
    int result;
    do {
        // Mode 0 reserves the range and may grow the file; only EINTR is retried.
        result = ::fallocate(FFile.Fd(), 0, offset, count);
    } while (result != 0 && errno == EINTR);
    return result == 0;
}

bool TWriteThroughFile::Flush()
{
    return FFile.Flush();
}

} // namespace platform
