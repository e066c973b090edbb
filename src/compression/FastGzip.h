#pragma once
// One gzip member deflated by ISA-L at its fastest level. At "Fastest" it is
// an order of magnitude quicker than zlib's level 1 on one core, so the disk
// sets the pace again, and on card images (random data, text, zeros) its
// output is no larger. The header is ours (name and time, as every member we
// write carries them); ISA-L adds the CRC-32 and size trailer at Close.
#include "compression/Encoder.h"
#include "compression/Stream.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

struct isal_zstream;

class TFastGzipWriter : public IEncoder {
public:
    // Writes the header; a destination that does not take it raises EWriteError.
    TFastGzipWriter(TStream& dest, const std::string& FileName, double DateTime, const std::string& Comment = {});
    ~TFastGzipWriter() override;
    TFastGzipWriter(const TFastGzipWriter&) = delete;
    TFastGzipWriter& operator=(const TFastGzipWriter&) = delete;

    // Takes all count bytes; compressed data the destination does not take
    // raises EWriteError.
    void Write(const void* buffer, size_t count) override;
    // Ends the member and writes its trailer; after a failed write it
    // raises EWriteError again: a broken member is never finished.
    void Close() override;
    // Writes nothing more: the member gets no trailer.
    void Abandon() override { FClosed = true; }

private:
    void Deflate(const uint8_t* bytes, size_t count, bool last);
    void Put(const uint8_t* bytes, size_t count);

    TStream& FDest;
    std::unique_ptr<isal_zstream> FStream;
    std::vector<uint8_t> FLevelBuffer;
    std::vector<uint8_t> FOutput;
    bool FClosed = false;
    bool FBroken = false;
};
