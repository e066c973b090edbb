/*
 * Writes one gzip member through ISA-L's level 1 deflate. The constructor writes the header itself
 * and tells ISA-L to add none; Write feeds the input in steps to Deflate, which calls isal_deflate
 * into a 256 KiB output buffer and puts each filling to the destination. Close makes one final
 * call with end_of_stream set, which flushes the data and adds the trailer. FClosed and FBroken
 * record a finished or failed member, so that later calls raise or do nothing.
 */
#include "compression/FastGzip.h"

#include "compression/gzipWrap.h"

#include <isa-l/igzip_lib.h>

#include <algorithm>

namespace {

constexpr size_t kOutputBytes = 256u << 10;
// isal_zstream counts in 32 bits.
constexpr size_t kMaxStep = 1u << 30;

} // namespace

TFastGzipWriter::TFastGzipWriter(TStream& dest, const std::string& FileName, double DateTime, const std::string& Comment)
    : FDest(dest), FStream(std::make_unique<isal_zstream>()), FLevelBuffer(ISAL_DEF_LVL1_DEFAULT),
      FOutput(kOutputBytes)
{
    isal_deflate_init(FStream.get());
    // Level 1 needs a working buffer of ISAL_DEF_LVL1_DEFAULT bytes, supplied from FLevelBuffer.
    FStream->level = 1;
    FStream->level_buf = FLevelBuffer.data();
    FStream->level_buf_size = static_cast<uint32_t>(FLevelBuffer.size());
    // Deflate data and the trailer; the header is written here.
    FStream->gzip_flag = IGZIP_GZIP_NO_HDR;
    const std::string header = GzipHeaderBytes(FileName, Comment, DateTime);
    Put(reinterpret_cast<const uint8_t*>(header.data()), header.size());
}

TFastGzipWriter::~TFastGzipWriter() = default;

void TFastGzipWriter::Put(const uint8_t* bytes, size_t count)
{
    if (FDest.Write(bytes, count) != count) {
        // Setting both flags makes every later Write and Close raise.
        FClosed = FBroken = true;
        throw EWriteError();
    }
}

void TFastGzipWriter::Deflate(const uint8_t* bytes, size_t count, bool last)
{
    FStream->next_in = const_cast<uint8_t*>(bytes);
    // Write passes at most kMaxStep bytes, so count fits in the 32-bit field.
    FStream->avail_in = static_cast<uint32_t>(count);
    FStream->end_of_stream = last ? 1 : 0;
    for (;;) {
        FStream->next_out = FOutput.data();
        FStream->avail_out = static_cast<uint32_t>(FOutput.size());
        if (isal_deflate(FStream.get()) != COMP_OK) {
            FClosed = FBroken = true;
            throw EZCompressionError(Z_STREAM_ERROR);
        }
        Put(FOutput.data(), FOutput.size() - FStream->avail_out);
        // A full output buffer may mean more output is pending, so the loop goes on until input is
        // used up and room is left. On the last call it also waits for ZSTATE_END, for example 600
        // KiB of final output leaves in parts of 256, 256 and 88 KiB.
        const bool drained = FStream->avail_in == 0 && FStream->avail_out > 0;
        if (drained && (!last || FStream->internal_state.state == ZSTATE_END))
            return;
    }
}

void TFastGzipWriter::Write(const void* buffer, size_t count)
{
    if (FClosed)
        throw EWriteError();
    const auto* bytes = static_cast<const uint8_t*>(buffer);
    for (size_t done = 0; done < count;) {
        const size_t step = std::min(count - done, kMaxStep);
        Deflate(bytes + done, step, false);
        done += step;
    }
}

void TFastGzipWriter::Close()
{
    if (FBroken)
        throw EWriteError();
    if (FClosed)
        return;
    // An empty final call, made only to flush the data and produce the trailer.
    Deflate(nullptr, 0, true);
    FClosed = true;
}
