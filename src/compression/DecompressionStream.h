#pragma once
// Readers of the xz, zstd and bzip2 formats over their Debian libraries
// (liblzma, libzstd, libbz2), beside the gzip reader of gzipWrap: each takes
// compressed bytes from a source stream through a 64 KiB buffer and produces
// the data. Each reads every stream or frame of its format in turn, as the
// format's own tool does (xz -T and pbzip2 write several), and Close()
// raises when the data stopped before its end, so that a cut image never
// passes for a whole one.
#include "compression/CompressionFormat.h"
#include "compression/Stream.h"

#include <cstddef>
#include <cstdint>
#include <memory>

// Compressed data of these formats that cannot be read: "Corrupt xz data"
// (the library's reason as the detail), "Unexpected end of xz data" when it
// stops before its end, "Insufficient memory".
class EDecompressionError : public EKivError {
public:
    using EKivError::EKivError;
};

class TDecompressionStream : public TStream {
public:
    // The reader of format (xz, zstd or bzip2) over source, from its current
    // position. Raises EDecompressionError when the library cannot be set up.
    static std::unique_ptr<TDecompressionStream> Create(TCompressionFormat format, TStream& source);
    ~TDecompressionStream() override = default;

    // Returns the bytes produced: fewer than count at the end of the data or
    // where the source stopped too early, 0 from then on. Corrupt data raises.
    size_t Read(void* buffer, size_t count) override;
    size_t Write(const void* buffer, size_t count) override;
    // Only the position query (0 from the current position) works: the count of bytes produced.
    int64_t Seek(int64_t offset, TSeekOrigin origin) override;

    // Data that did not reach its end raises "Unexpected end of ... data".
    void Close();

    TCompressionFormat Format() const { return FFormat; }

protected:
    TDecompressionStream(TStream& source, TCompressionFormat format);

    // What one call of the library did.
    struct TStep {
        size_t Produced = 0;
        bool Ended = false; // the data is complete: nothing more follows
    };
    // Decodes from the input buffer (FInput, FInputBytes, advanced by what
    // it takes) into output. lastInput: the buffer holds all the input there
    // is. Corrupt data raises.
    virtual TStep Decode(uint8_t* output, size_t count, bool lastInput) = 0;

    // Makes at least bytes of input available where the source has them;
    // false when it has fewer.
    bool EnsureInput(size_t bytes);

    [[noreturn]] void RaiseCorrupt(const std::string& reason) const;

    const uint8_t* FInput = nullptr;
    size_t FInputBytes = 0;

private:
    TStream& FSource;
    TCompressionFormat FFormat;
    std::unique_ptr<uint8_t[]> FBuffer;
    bool FSourceDry = false;
    bool FEnded = false;
    uint64_t FProduced = 0;
};

// The readers, one file each.
std::unique_ptr<TDecompressionStream> NewXzReader(TStream& source);
std::unique_ptr<TDecompressionStream> NewZstdReader(TStream& source);
std::unique_ptr<TDecompressionStream> NewBzip2Reader(TStream& source);
