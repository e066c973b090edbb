#pragma once
// Readers of the xz, zstd and bzip2 formats over their Debian libraries
// (liblzma, libzstd, libbz2), decoders beside the gzip and zlib ones
// (Decoder.h, which picks among them): each takes
// compressed bytes from a source stream through a 64 KiB buffer and produces
// the data. Each reads every stream or frame of its format in turn, as the
// format's own tool does (xz -T and pbzip2 write several), and Close()
// raises when the data stopped before its end, so that a cut image never
// passes for a whole one.
//
// What follows a complete stream decides how the data ends: the format's
// signature begins the next stream; input that ends inside such a signature
// is an image cut there ("Unexpected end of ... data"); anything else ends
// the data and is ignored, all zeros (padding up to a size) without a word,
// other bytes with a count the caller can tell the user (IgnoredBytes).
#include "compression/CompressionFormat.h"
#include "compression/Decoder.h"
#include "compression/Stream.h"

#include <cstddef>
#include <cstdint>
#include <memory>

// The rest of an input read to its end: how many bytes, and whether every
// one of them was a zero.
struct TRestOfInput {
    uint64_t Bytes = 0;
    bool AllZero = true;
};
// Reads source from its position to its end, adding to counted. A read that
// fails raises, as every read of an image does.
TRestOfInput ReadRestOfInput(TStream& source, TRestOfInput counted = {});

// Compressed data of these formats that cannot be read: "Corrupt xz data"
// (the library's reason as the detail), "Unexpected end of xz data" when it
// stops before its end, "Insufficient memory".
class EDecompressionError : public EKivError {
public:
    using EKivError::EKivError;
};

// The base of the three readers: the input buffer, and what follows each
// stream. A reader is made by NewDecoder (Decoder.h), and raises
// EDecompressionError where its library cannot be set up.
class TDecompressionStream : public IDecoder {
public:
    TDecompressionStream(const TDecompressionStream&) = delete;
    TDecompressionStream& operator=(const TDecompressionStream&) = delete;

    // Returns the bytes produced: fewer than count at the end of the data or
    // where the source stopped too early, 0 from then on. Corrupt data raises.
    size_t Read(void* buffer, size_t count) override;

    // Data that did not reach its end raises "Unexpected end of ... data".
    void Close() override;

    TCompressionFormat Format() const override { return FFormat; }

    // The bytes after the data that were ignored, once it has ended; 0 when
    // there were none or only zeros.
    uint64_t IgnoredBytes() const override { return FIgnoredBytes; }

protected:
    TDecompressionStream(TStream& source, TCompressionFormat format);

    // What one call of the library did.
    struct TStep {
        size_t Produced = 0;
        bool Ended = false; // a stream (frame) is complete here
    };
    // Decodes from the input buffer (FInput, FInputBytes, advanced by what
    // it takes) into output. lastInput: the buffer holds all the input there
    // is. Corrupt data raises.
    virtual TStep Decode(uint8_t* output, size_t count, bool lastInput) = 0;

    // The length of the signature that begins a stream, and whether count
    // bytes (at most that length) agree with it as far as they go.
    virtual size_t SignatureBytes() const = 0;
    virtual bool MatchesSignature(const uint8_t* bytes, size_t count) const = 0;
    // Zeros the format allows between streams, in units of this many bytes;
    // 0 for none.
    virtual size_t PaddingUnit() const { return 0; }
    // Makes the library ready for the next stream, at the input's position.
    virtual void Restart() = 0;

    // Makes at least bytes of input available where the source has them;
    // false when it has fewer.
    bool EnsureInput(size_t bytes);

    [[noreturn]] void RaiseCorrupt(const std::string& reason) const;

    const uint8_t* FInput = nullptr;
    size_t FInputBytes = 0;

private:
    // After a complete stream: true when another one begins; else the data
    // has ended (cut inside a signature, or followed by bytes to ignore).
    bool NextStream();
    // Consumes the zero bytes at the input's position; returns how many.
    uint64_t SkipZeros();

    TStream& FSource;
    TCompressionFormat FFormat;
    std::unique_ptr<uint8_t[]> FBuffer;
    bool FSourceDry = false;
    bool FEnded = false;
    bool FCut = false; // the input ended inside the signature of another stream
    uint64_t FIgnoredBytes = 0;
};

// The readers, one file each.
std::unique_ptr<IDecoder> NewXzReader(TStream& source);
std::unique_ptr<IDecoder> NewZstdReader(TStream& source);
std::unique_ptr<IDecoder> NewBzip2Reader(TStream& source);
