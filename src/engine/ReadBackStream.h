#pragma once
// The source of a decompression, read front to back. The zlib readers give
// back input they fetched past their data (so a trailer or the next member is
// read from the right place), and the gzip-or-zlib choice goes back to the
// start; a pipe cannot seek, so the bytes read lately are kept and read again
// from here. A read that fails raises "Unable to read data from input": it is
// never the end of the data.
#include "compression/Stream.h"

#include <cstdint>
#include <vector>

class TReadBackStream : public TStream {
public:
    // Keeps at least windowBytes of what was read last.
    explicit TReadBackStream(TFileStream& source, size_t windowBytes = 256 * 1024);

    size_t Read(void* buffer, size_t count) override;
    size_t Write(const void* buffer, size_t count) override;
    // Any position within the bytes kept, or forward; further back only
    // where the source can seek.
    int64_t Seek(int64_t offset, TSeekOrigin origin) override;
    int64_t Size() override { return FSource.Size(); }

private:
    int64_t WindowEnd() const { return FWindowStart + static_cast<int64_t>(FWindow.size()); }
    void Keep(const char* bytes, size_t count);

    TFileStream& FSource;
    size_t FWindowBytes;
    std::vector<char> FWindow; // the bytes from FWindowStart on, up to what the source gave
    int64_t FWindowStart;
    int64_t FPosition;
};
