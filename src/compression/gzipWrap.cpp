/*
 * Implements the zlib and gzip streams declared in the header. Compression feeds written bytes
 * through deflate into a 64 KiB buffer and writes that buffer out whenever it fills; decompression
 * refills the same buffer from the source and inflates out of it. Every stream reaches its
 * underlying stream only through StreamRead and StreamWrite, which first seek back to a private
 * position, so others may move that stream between calls. When the deflate data ends,
 * decompressors step that position back over input fetched past the end, so the gzip trailer or a
 * following member is read next. Gzip reading parses the header in its constructor and checks the
 * trailer in Close, which must come after Read has reached the end.
 */
#include "compression/gzipWrap.h"

#include "storage/DateTime.h"

#if DW_HAVE_ISAL
#include <isa-l/igzip_lib.h>
#else
#include "compression/InflateOnZlib.h"
#endif

#include <algorithm>
#include <array>
#include <climits>
#include <cmath>

namespace {

// zlib counts in uInt; larger requests are split.
constexpr size_t kMaxZChunk = 1u << 30;

// Feeds crc32 at most 1 GiB at a time so each count fits uInt: 3 GiB goes in three calls, each
// continuing from the previous value. Starting from 0 gives the CRC-32 of the whole buffer.
uint32_t Crc32Of(uint32_t crc, const void* buffer, size_t count)
{
    auto bytes = static_cast<const Bytef*>(buffer);
    while (count > 0) {
        const size_t chunk = std::min(count, kMaxZChunk);
        crc = static_cast<uint32_t>(crc32(crc, bytes, static_cast<uInt>(chunk)));
        bytes += chunk;
        count -= chunk;
    }
    return crc;
}

// Low byte first, as gzip stores MTIME, CRC-32 and ISIZE: 0x12345678 becomes 78 56 34 12.
void PutLE32(uint8_t* at, uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        at[i] = static_cast<uint8_t>(value >> (8 * i));
}

// Inverse of PutLE32: bytes 78 56 34 12 give 0x12345678.
uint32_t GetLE32(const uint8_t* at)
{
    return static_cast<uint32_t>(at[0]) | static_cast<uint32_t>(at[1]) << 8 | static_cast<uint32_t>(at[2]) << 16 |
           static_cast<uint32_t>(at[3]) << 24;
}

// Gzip header fields (RFC 1952).
constexpr uint8_t kId1 = 0x1F;
constexpr uint8_t kId2 = 0x8B;
constexpr uint8_t kMethodDeflate = 8;
// FHCRC: a two-byte header CRC that ReadHeader skips and GzipHeaderBytes never sets.
constexpr uint8_t kFlagHeaderCrc = 0x02;
constexpr uint8_t kFlagExtra = 0x04;
constexpr uint8_t kFlagName = 0x08;
constexpr uint8_t kFlagComment = 0x10;
// Bits 5 to 7 must be zero; ReadHeader refuses a header with any of them set.
constexpr uint8_t kFlagsReserved = 0xE0;
// ID1, ID2, CM, FLG, four MTIME bytes, XFL and OS.
constexpr size_t kHeaderBytes = 10;
// CRC-32 of the uncompressed data, then its size modulo 2^32, four bytes each.
constexpr size_t kTrailerBytes = 8;

constexpr int kMemLevel = 9;

} // namespace

// Raised with code 0 by every Read, Write or Seek that a stream does not support.
const char* const kMsgInvalidZStreamOperation = TrNoop("Invalid ZStream operation!");

std::string ZLibErrorMessage(int code)
{
    switch (code) {
    case Z_NEED_DICT: return TrNoop("Need dictionary");
    case Z_STREAM_END: return TrNoop("Stream end");
    case Z_OK: return TrNoop("OK");
    case Z_ERRNO: return TrNoop("File error");
    case Z_STREAM_ERROR: return TrNoop("Stream error");
    case Z_DATA_ERROR: return TrNoop("Data error");
    case Z_MEM_ERROR: return TrNoop("Insufficient memory");
    case Z_BUF_ERROR: return TrNoop("Buffer error");
    case Z_VERSION_ERROR: return TrNoop("Incompatible version");
    default: return TrNoop("Unknown error");
    }
}

// Zero and non-finite inputs give 0, "no time". Example: the epoch plus 1.5 days is 129600
// seconds; one second before the epoch is -1, which the wrap below turns into 4294967295.
uint32_t GzipTimeOf(double dateTime)
{
    if (dateTime == 0.0 || !std::isfinite(dateTime))
        return 0;
    // Nearest second, ties to even (the default rounding mode); the field
    // keeps the low 32 bits.
    const double seconds = std::nearbyint((dateTime - kUnixEpochDateTime) * kSecondsPerDay);
    // fmod keeps the sign of seconds, so negative results are shifted up by 2^32.
    double low = std::fmod(seconds, 4294967296.0);
    if (low < 0)
        low += 4294967296.0;
    return static_cast<uint32_t>(low);
}

// Whole seconds turned back into days; 0 stays 0 so "no time" survives a round trip.
double DateTimeOfGzipTime(uint32_t mtime)
{
    return mtime == 0 ? 0.0 : mtime / kSecondsPerDay + kUnixEpochDateTime;
}

// ---------------------------------------------------------------------------

TCustomZStream::TCustomZStream(TStream& stream)
    : FStream(stream), FStreamPos(stream.Position()), FBuffer(new Bytef[kZBufferBytes])
{
}

// Position() is itself a Seek, so the source is only repositioned when it has moved. A failed seek
// returns 0, which FillInput reads as "no more input" and writers see as a short write.
size_t TCustomZStream::StreamRead(void* buffer, size_t count)
{
    if (FStream.Position() != FStreamPos && !FStream.SetPosition(FStreamPos))
        return 0;
    const size_t n = FStream.Read(buffer, count);
    FStreamPos += static_cast<int64_t>(n);
    return n;
}

size_t TCustomZStream::StreamWrite(const void* buffer, size_t count)
{
    if (FStream.Position() != FStreamPos && !FStream.SetPosition(FStreamPos))
        return 0;
    const size_t n = FStream.Write(buffer, count);
    FStreamPos += static_cast<int64_t>(n);
    return n;
}

// ---------------------------------------------------------------------------

TZCompressionStream::TZCompressionStream(TStream& dest, TCompressionLevel level, int windowBits)
    : TCustomZStream(dest)
{
    // windowBits MAX_WBITS gives the zlib wrapper; the gzip subclass passes -MAX_WBITS for raw
    // deflate and writes its own header and trailer.
    const int result = deflateInit2(&FZStream, ZLibLevelOf(level), Z_DEFLATED, windowBits, kMemLevel,
                                    Z_DEFAULT_STRATEGY);
    if (result < 0)
        throw EZCompressionError(result);
    // Set only after a successful init, so Abandon and the destructor call deflateEnd only on a
    // stream deflateInit2 set up.
    FDeflateOpen = true;
    FZStream.next_out = FBuffer.get();
    FZStream.avail_out = kZBufferBytes;
}

TZCompressionStream::~TZCompressionStream()
{
    Abandon();
}

// Safe to repeat. It also sets FClosed, so a later Close on an unbroken stream returns without
// writing the unfinished data's end.
void TZCompressionStream::Abandon()
{
    FClosed = true;
    if (FDeflateOpen) {
        FDeflateOpen = false;
        deflateEnd(&FZStream);
    }
}

size_t TZCompressionStream::Read(void*, size_t)
{
    throw EZCompressionError(kMsgInvalidZStreamOperation, 0);
}

size_t TZCompressionStream::Write(const void* buffer, size_t count)
{
    if (FBroken)
        throw EWriteError();
    auto input = static_cast<const Bytef*>(buffer);
    size_t left = count;
    // avail_in is a uInt, so larger writes go to deflate in 1 GiB pieces.
    while (left > 0) {
        const size_t chunk = std::min(left, kMaxZChunk);
        // deflate does not write through next_in.
        FZStream.next_in = const_cast<Bytef*>(input);
        FZStream.avail_in = static_cast<uInt>(chunk);
        // deflate may stop early when the buffer fills; loop until the piece is consumed. A partly
        // filled buffer stays for the next Write or FinishDeflate.
        while (FZStream.avail_in > 0) {
            const int result = deflate(&FZStream, Z_NO_FLUSH);
            if (result < 0)
                throw EZCompressionError(result);
            if (FZStream.avail_out == 0) {
                const size_t written = StreamWrite(FBuffer.get(), kZBufferBytes);
                FZStream.next_out = FBuffer.get();
                FZStream.avail_out = kZBufferBytes;
                // Part of the compressed data is lost, so the stream is ended and every later
                // Write or Close raises.
                if (written != kZBufferBytes) {
                    FBroken = true;
                    Abandon();
                    throw EWriteError();
                }
            }
        }
        input += chunk;
        left -= chunk;
    }
    // All of count was taken by deflate, even if some of its output still sits in the buffer.
    return count;
}

int64_t TZCompressionStream::Seek(int64_t offset, TSeekOrigin origin)
{
    // total_in counts the bytes handed to deflate, that is the bytes written so far.
    if (offset == 0 && origin == soCurrent)
        return static_cast<int64_t>(FZStream.total_in);
    throw EZCompressionError(kMsgInvalidZStreamOperation, 0);
}

void TZCompressionStream::FinishDeflate()
{
    if (!FDeflateOpen)
        return;
    try {
        FZStream.next_in = nullptr;
        FZStream.avail_in = 0;
        int result;
        // Each round short of Z_STREAM_END has filled the buffer; write it out and offer deflate a
        // fresh one.
        while ((result = deflate(&FZStream, Z_FINISH)) != Z_STREAM_END) {
            if (result < 0)
                throw EZCompressionError(result);
            const size_t pending = kZBufferBytes - FZStream.avail_out;
            if (StreamWrite(FBuffer.get(), pending) != pending)
                throw EWriteError();
            FZStream.next_out = FBuffer.get();
            FZStream.avail_out = kZBufferBytes;
        }
        // The last, partly filled buffer holding the end of the deflate stream.
        const size_t pending = kZBufferBytes - FZStream.avail_out;
        if (StreamWrite(FBuffer.get(), pending) != pending)
            throw EWriteError();
    } catch (...) {
        // Any failure leaves deflate ended and the stream broken, so a second Close cannot write a
        // damaged end.
        FBroken = true;
        Abandon();
        throw;
    }
    FDeflateOpen = false;
    deflateEnd(&FZStream);
}

void TZCompressionStream::Close()
{
    // Once broken, every Close raises again rather than pretending the data was finished.
    if (FBroken)
        throw EWriteError();
    if (FClosed)
        return;
    FClosed = true;
    FinishDeflate();
}

// ---------------------------------------------------------------------------

TZDecompressionStream::TZDecompressionStream(TStream& source) : TCustomZStream(source)
{
    // MAX_WBITS here expects the zlib wrapper, so inflate checks its header and Adler-32.
    const int result = inflateInit2(&FZStream, MAX_WBITS);
    if (result < 0)
        throw EZDecompressionError(result);
    FInflateOpen = true;
}

TZDecompressionStream::~TZDecompressionStream()
{
    EndInflate();
}

void TZDecompressionStream::EndInflate()
{
    if (FInflateOpen) {
        FInflateOpen = false;
        inflateEnd(&FZStream);
    }
}

// FInputSeen lets Close tell an empty source (no error) from data that began and was cut.
bool TZDecompressionStream::FillInput()
{
    const size_t n = StreamRead(FBuffer.get(), kZBufferBytes);
    FZStream.next_in = FBuffer.get();
    FZStream.avail_in = static_cast<uInt>(n);
    if (n > 0)
        FInputSeen = true;
    return n > 0;
}

size_t TZDecompressionStream::Read(void* buffer, size_t count)
{
    if (FStreamEnded || !FInflateOpen)
        return 0;
    auto output = static_cast<Bytef*>(buffer);
    size_t produced = 0;
    while (produced < count && !FStreamEnded) {
        const size_t chunk = std::min(count - produced, kMaxZChunk);
        FZStream.next_out = output + produced;
        FZStream.avail_out = static_cast<uInt>(chunk);
        bool sourceDry = false;
        while (FZStream.avail_out > 0) {
            // Refill only when inflate has used all input; sourceDry records that the refill found
            // nothing.
            if (FZStream.avail_in == 0)
                sourceDry = !FillInput();
            const int result = inflate(&FZStream, Z_NO_FLUSH);
            if (result == Z_STREAM_END) {
                FStreamEnded = true;
                // Give back what we read past the deflate data, so the next
                // read of the source starts right after it (the trailer).
                FStreamPos -= FZStream.avail_in;
                // Nothing is left to give back, and the next Read returns 0 at once.
                FZStream.avail_in = 0;
                break;
            }
            // No progress possible: the source has nothing more for now.
            if (result == Z_BUF_ERROR && sourceDry)
                break;
            // A preset dictionary is never supplied: inflate would ask forever.
            if (result == Z_NEED_DICT)
                throw EZDecompressionError(result);
            // Z_NEED_DICT is positive, which is why it needs the check of its own above.
            if (result < 0)
                throw EZDecompressionError(result);
        }
        // Less than a full piece means the stream ended or the source ran dry; asking again would
        // gain nothing now.
        const size_t moved = chunk - FZStream.avail_out;
        produced += moved;
        if (moved < chunk)
            break;
    }
    return produced;
}

size_t TZDecompressionStream::Write(const void*, size_t)
{
    throw EZDecompressionError(kMsgInvalidZStreamOperation, 0);
}

int64_t TZDecompressionStream::Seek(int64_t offset, TSeekOrigin origin)
{
    if (offset == 0 && origin == soCurrent)
        return static_cast<int64_t>(FZStream.total_out);
    throw EZDecompressionError(kMsgInvalidZStreamOperation, 0);
}

// Example: an empty source closes quietly; a source that gave bytes but no deflate end raises
// "Stream error".
void TZDecompressionStream::Close()
{
    EndInflate();
    if (FInputSeen && !FStreamEnded)
        throw EZDecompressionError(Z_STREAM_ERROR);
}

// ---------------------------------------------------------------------------

std::string GzipHeaderBytes(const std::string& FileName, const std::string& Comment, double DateTime)
{
    std::string header(kHeaderBytes, '\0');
    auto* fields = reinterpret_cast<uint8_t*>(header.data());
    fields[0] = kId1;
    fields[1] = kId2;
    fields[2] = kMethodDeflate;
    // Only FNAME and FCOMMENT can be set; an empty name or comment is left out altogether, not
    // written as an empty field.
    fields[3] = (FileName.empty() ? 0 : kFlagName) | (Comment.empty() ? 0 : kFlagComment);
    PutLE32(fields + 4, GzipTimeOf(DateTime));
    // XFL and OS stay 0.
    if (!FileName.empty())
        header.append(FileName).push_back('\0');
    if (!Comment.empty())
        header.append(Comment).push_back('\0');
    return header;
}

std::string GzipTrailerBytes(uint32_t crc, uint32_t size)
{
    std::string trailer(kTrailerBytes, '\0');
    PutLE32(reinterpret_cast<uint8_t*>(trailer.data()), crc);
    PutLE32(reinterpret_cast<uint8_t*>(trailer.data()) + 4, size);
    return trailer;
}

// The header goes out before any data, so a member written this way always starts at the
// destination's current position.
TGZCompressionStream::TGZCompressionStream(TStream& dest, const std::string& FileName, const std::string& Comment,
                                           double DateTime, TCompressionLevel level)
    : TZCompressionStream(dest, level, -MAX_WBITS), FileName(FileName), Comment(Comment), DateTime(DateTime)
{
    const std::string header = GzipHeaderBytes(FileName, Comment, DateTime);
    if (StreamWrite(header.data(), header.size()) != header.size()) {
        // Nothing more may follow a header that did not get out.
        FBroken = true;
        Abandon();
        throw EWriteError();
    }
}

// The CRC covers exactly the bytes handed on; FSize wraps modulo 2^32 as ISIZE requires.
size_t TGZCompressionStream::Write(const void* buffer, size_t count)
{
    const size_t taken = TZCompressionStream::Write(buffer, count);
    FCrc = Crc32Of(FCrc, buffer, taken);
    FSize += static_cast<uint32_t>(taken);
    return taken;
}

void TGZCompressionStream::Close()
{
    CloseMember();
}

void TGZCompressionStream::CloseMember()
{
    if (FBroken)
        throw EWriteError();
    // An abandoned member has FClosed set and returns here, so it never gets a trailer.
    if (FClosed)
        return;
    TZCompressionStream::Close();
    const std::string trailer = GzipTrailerBytes(FCrc, FSize);
    // deflate has already ended here, so only the broken flag is needed.
    if (StreamWrite(trailer.data(), trailer.size()) != trailer.size()) {
        FBroken = true;
        throw EWriteError();
    }
}

// ---------------------------------------------------------------------------

TGZDecompressionStream::TGZDecompressionStream(TStream& source)
    : TCustomZStream(source), FInflate(std::make_unique<inflate_state>())
{
    // ISAL_GZIP_NO_HDR keeps the CRC-32 but leaves header parsing to ReadHeader.
    isal_inflate_init(FInflate.get());
    // The CRC-32 of the output, checked against the trailer at Close.
    FInflate->crc_flag = ISAL_GZIP_NO_HDR;
    FInflate->next_in = nullptr;
    FInflate->avail_in = 0;
    // Header bytes come through inflate's own input buffer, so whatever the same refill fetched
    // past the header stays there for the first isal_inflate.
    ReadHeader();
}

TGZDecompressionStream::~TGZDecompressionStream() = default;

bool TGZDecompressionStream::FillInput()
{
    const size_t n = StreamRead(FBuffer.get(), kZBufferBytes);
    FInflate->next_in = FBuffer.get();
    FInflate->avail_in = static_cast<uint32_t>(n);
    return n > 0;
}

bool TGZDecompressionStream::ReadInputByte(uint8_t& byte)
{
    if (FInflate->avail_in == 0 && !FillInput())
        return false;
    byte = *FInflate->next_in++;
    --FInflate->avail_in;
    return true;
}

void TGZDecompressionStream::ReadHeader()
{
    uint8_t header[kHeaderBytes];
    for (auto& byte : header)
        if (!ReadInputByte(byte))
            throw EZDecompressionError(Z_STREAM_ERROR);
    if (header[0] != kId1 || header[1] != kId2 || header[2] != kMethodDeflate || (header[3] & kFlagsReserved))
        throw EZDecompressionError(Z_DATA_ERROR);
    const uint8_t flags = header[3];
    DateTime = DateTimeOfGzipTime(GetLE32(header + 4));

    uint8_t byte;
    if (flags & kFlagExtra) {
        uint8_t length[2];
        if (!ReadInputByte(length[0]) || !ReadInputByte(length[1]))
            throw EZDecompressionError(Z_STREAM_ERROR);
        // XLEN is little-endian: bytes 10 00 skip 16 bytes of extra field.
        for (unsigned left = length[0] | length[1] << 8; left > 0; --left)
            if (!ReadInputByte(byte))
                throw EZDecompressionError(Z_STREAM_ERROR);
    }
    // Zero-terminated Latin text; a source that ends before the zero raises "Stream error".
    const auto readText = [this, &byte](std::string& text) {
        text.clear();
        for (;;) {
            if (!ReadInputByte(byte))
                throw EZDecompressionError(Z_STREAM_ERROR);
            if (byte == 0)
                return;
            text.push_back(static_cast<char>(byte));
        }
    };
    FileName.clear();
    if (flags & kFlagName)
        readText(FileName);
    if (flags & kFlagComment)
        readText(Comment);
    // The header CRC is skipped, not checked.
    if (flags & kFlagHeaderCrc)
        for (int i = 0; i < 2; ++i)
            if (!ReadInputByte(byte))
                throw EZDecompressionError(Z_STREAM_ERROR);
    FSize = 0;
}

size_t TGZDecompressionStream::Read(void* buffer, size_t count)
{
    // A fault found by an earlier Read, after delivering the bytes decoded before it, is raised
    // now.
    if (FCorrupt && count > 0)
        throw EZDecompressionError(Z_DATA_ERROR);
    auto* output = static_cast<uint8_t*>(buffer);
    size_t produced = 0;
    while (produced < count && !FStreamEnded) {
        // With no input left, inflate may still hold output or bits of its own.
        const bool dry = FInflate->avail_in == 0 && !FillInput();
        // avail_out is 32-bit, so each round offers at most 1 GiB.
        const auto room = static_cast<uint32_t>(std::min<size_t>(count - produced, kMaxZChunk));
        FInflate->next_out = output + produced;
        FInflate->avail_out = room;
        const int result = isal_inflate(FInflate.get());
        const size_t moved = room - FInflate->avail_out;
        produced += moved;
        // Return codes outside the range from ISAL_DECOMP_OK to ISAL_OUT_OVERFLOW count as data
        // faults.
        if (result < ISAL_DECOMP_OK || result > ISAL_OUT_OVERFLOW) {
            // What was decoded before the fault is delivered first.
            FCorrupt = true;
            break;
        }
        if (FInflate->block_state == ISAL_BLOCK_FINISH) {
            FStreamEnded = true;
            // Give back what was read past the deflate data, the whole bytes
            // inflate keeps in its bit buffer too, so the next read of the
            // source starts at the trailer.
            const int64_t keptBytes = FInflate->read_in_length > 0 ? FInflate->read_in_length / 8 : 0;
            FStreamPos -= static_cast<int64_t>(FInflate->avail_in) + keptBytes;
            FInflate->avail_in = 0;
            break;
        }
        // No input and no output: stop with what was produced so far rather than loop.
        if (dry && moved == 0)
            break;
    }
    // FProduced is the 64-bit position Seek reports; FSize wraps like ISIZE.
    FProduced += produced;
    FSize += static_cast<uint32_t>(produced);
    // With bytes in hand the fault waits for the next Read; with none it is raised at once.
    if (FCorrupt && produced == 0)
        throw EZDecompressionError(Z_DATA_ERROR);
    return produced;
}

size_t TGZDecompressionStream::Write(const void*, size_t)
{
    throw EZDecompressionError(kMsgInvalidZStreamOperation, 0);
}

int64_t TGZDecompressionStream::Seek(int64_t offset, TSeekOrigin origin)
{
    if (offset == 0 && origin == soCurrent)
        return static_cast<int64_t>(FProduced);
    throw EZDecompressionError(kMsgInvalidZStreamOperation, 0);
}

void TGZDecompressionStream::Close()
{
    // The trailer follows what was fetched (the deflate data, once the
    // stream ended and gave back the rest). Exactly 8 bytes are read, so the
    // source is left right after the member.
    FInflate->avail_in = 0;
    uint8_t trailer[kTrailerBytes];
    size_t got = 0;
    // StreamRead may return fewer bytes than asked, so keep reading until all eight arrive or the
    // source is empty.
    while (got < kTrailerBytes) {
        const size_t n = StreamRead(trailer + got, kTrailerBytes - got);
        if (n == 0)
            throw EZDecompressionError(Z_STREAM_ERROR);
        got += n;
    }
    // A trailer read before the deflate data ended is refused even if its fields happen to match.
    if (!FStreamEnded || GetLE32(trailer) != FInflate->crc || GetLE32(trailer + 4) != FSize)
        throw EZDecompressionError(Z_DATA_ERROR);
}
