#pragma once
// What writes a compressed image: one interface for every gzip member
// writer, and the one place that picks the writer for a compression level.
#include "compression/CompressionLevel.h"
#include "compression/Stream.h"

#include <cstddef>
#include <memory>
#include <string>

class IEncoder {
public:
    virtual ~IEncoder() = default;
    // Takes all count bytes. Compressed data the destination does not take
    // raises EWriteError, and so does every later call: bytes lost on the
    // way cannot be told apart by a count of input bytes.
    virtual void Write(const void* buffer, size_t count) = 0;
    // Ends the data: the rest of the deflate data and the member's trailer.
    // After a failed write it raises EWriteError again: a broken member is
    // never finished.
    virtual void Close() = 0;
    // Writes nothing more: the member gets no trailer, so every reader calls
    // it cut. Destruction does this when Close was not called.
    virtual void Abandon() = 0;
};

// The writer of one gzip member on dest (FNAME name, MTIME dateTime), its
// header written now: at "Fastest" ISA-L, quick enough on one core; at the
// other levels zlib on every core where there is more than one (a
// TParallelGzipWriter), else one zlib deflate run (a TGZCompressionStream).
// A header the destination does not take raises EWriteError. A comment goes
// into the header's FCOMMENT field, which readers skip.
std::unique_ptr<IEncoder> NewGzipEncoder(TStream& dest, const std::string& name, double dateTime,
                                         TCompressionLevel level, const std::string& comment = {});
