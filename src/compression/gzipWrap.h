#pragma once
// Gzip images over zlib: the level enumeration, the zlib errors, two thin
// streams that move bytes through deflate and inflate, and the gzip member
// streams (header, CRC-32 and size trailer) built on them.
#include "compression/CompressionLevel.h"
#include "compression/Stream.h"

#include <zlib.h>

struct inflate_state;

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

extern const char* const kMsgInvalidZStreamOperation;

// The message of a zlib return code.
std::string ZLibErrorMessage(int code);

class EZLibError : public EKivError {
public:
    explicit EZLibError(int code) : EKivError(ZLibErrorMessage(code)), FErrorCode(code) {}
    EZLibError(const std::string& message, int code) : EKivError(message), FErrorCode(code) {}
    int ErrorCode() const noexcept { return FErrorCode; }

private:
    int FErrorCode;
};

class EZCompressionError : public EZLibError {
public:
    using EZLibError::EZLibError;
};

class EZDecompressionError : public EZLibError {
public:
    using EZLibError::EZLibError;
};

// Size of the compressed-side buffer of every zlib stream.
constexpr size_t kZBufferBytes = 65536;

// Reads or writes the underlying stream (not owned) at a position of its own,
// so the stream may be moved by others in between, through a buffer of the
// compressed side.
class TCustomZStream : public TStream {
protected:
    explicit TCustomZStream(TStream& stream);

    // Transfers at our own position, which they advance by the bytes moved.
    size_t StreamRead(void* buffer, size_t count);
    size_t StreamWrite(const void* buffer, size_t count);

    TStream& FStream;
    int64_t FStreamPos;
    std::unique_ptr<Bytef[]> FBuffer; // kZBufferBytes
};

// Moves written bytes through deflate onto the destination.
class TZCompressionStream : public TCustomZStream {
public:
    // zlib format (RFC 1950).
    TZCompressionStream(TStream& dest, TCompressionLevel level) : TZCompressionStream(dest, level, MAX_WBITS) {}
    ~TZCompressionStream() override;

    size_t Read(void* buffer, size_t count) override;
    // Returns count. A destination that takes less than deflate hands it
    // raises EWriteError: compressed data lost on the way cannot be told
    // apart by a count of input bytes, so nothing more may follow it.
    size_t Write(const void* buffer, size_t count) override;
    // Only the position query (0 from the current position) works: the
    // count of bytes written.
    int64_t Seek(int64_t offset, TSeekOrigin origin) override;

    // Ends the deflate stream and writes what it holds; a short write raises
    // EWriteError.
    virtual void Close();
    // Ends deflate without writing anything more: what was written stays,
    // unfinished, so no reader takes it for complete data. Destruction does
    // this when Close was not called.
    void Abandon();

protected:
    TZCompressionStream(TStream& dest, TCompressionLevel level, int windowBits);
    z_stream FZStream{};
    bool FClosed = false;
    // A write to the destination failed: every later write or close says so.
    bool FBroken = false;

private:
    void FinishDeflate();
    bool FDeflateOpen = false;
};

// Produces bytes by inflating zlib data (RFC 1950) read from the source:
// inflate checks the header and the Adler-32.
class TZDecompressionStream : public TCustomZStream {
public:
    explicit TZDecompressionStream(TStream& source);
    ~TZDecompressionStream() override;

    // Returns the bytes produced: fewer than count at the end of the deflate
    // stream or when the source has no more; 0 from then on.
    size_t Read(void* buffer, size_t count) override;
    size_t Write(const void* buffer, size_t count) override;
    int64_t Seek(int64_t offset, TSeekOrigin origin) override;

    // Releases inflate. zlib data that started but never reached its end
    // raises "Stream error": a cut image must not pass for a whole one.
    void Close();

    bool StreamEnded() const { return FStreamEnded; }
    // Where in the source the input taken so far ends; once the stream has
    // ended, right after its data.
    int64_t SourcePosition() const { return FStreamPos; }

private:
    // Refills the input buffer from the source; false when it has no more.
    bool FillInput();
    void EndInflate();

    z_stream FZStream{};
    bool FInflateOpen = false;
    bool FStreamEnded = false;
    bool FInputSeen = false;
};

// Writes one gzip member (RFC 1952): the header at construction, the deflate
// data, and the CRC-32 and size trailer at Close. A member that is abandoned
// (or destroyed unclosed) gets no trailer: its data was not complete.
class TGZCompressionStream : public TZCompressionStream {
public:
    TGZCompressionStream(TStream& dest, const std::string& FileName, const std::string& Comment, double DateTime,
                         TCompressionLevel level);

    size_t Write(const void* buffer, size_t count) override;
    void Close() override;

    std::string FileName;
    std::string Comment;
    double DateTime = 0.0;

private:
    void CloseMember();
    uint32_t FCrc = 0;
    uint32_t FSize = 0;
};

// Reads one gzip member: the header at construction, the trailer check at
// Close. The deflate data is inflated by ISA-L, which reads every stream
// zlib reads, several times as fast; data it cannot decode is "Data error".
// No zlib state is set up beside it.
class TGZDecompressionStream : public TCustomZStream {
public:
    // Raises EZDecompressionError: "Stream error" when the header is cut
    // short, "Data error" when it is not a deflate gzip header.
    explicit TGZDecompressionStream(TStream& source);
    ~TGZDecompressionStream() override;

    // Returns the bytes produced: fewer than count at the end of the deflate
    // data or when the source has no more; 0 from then on.
    size_t Read(void* buffer, size_t count) override;
    size_t Write(const void* buffer, size_t count) override;
    // Only the position query (0 from the current position) works: the
    // count of bytes produced.
    int64_t Seek(int64_t offset, TSeekOrigin origin) override;
    // Reads the 8 bytes after the deflate data; a missing trailer raises
    // "Stream error", a CRC or size that does not match "Data error".
    void Close();

    std::string FileName;
    std::string Comment;
    double DateTime = 0.0;

private:
    // Refills inflate's input from the source; false when it has no more.
    bool FillInput();
    // Next input byte for the header; false when the source has no more.
    bool ReadInputByte(uint8_t& byte);
    void ReadHeader();

    std::unique_ptr<inflate_state> FInflate;
    uint64_t FProduced = 0;
    uint32_t FSize = 0;
    bool FStreamEnded = false;
    bool FCorrupt = false; // inflate found data it cannot decode
};

// The bytes of a gzip member's header (FNAME and FCOMMENT when given) and of
// its trailer (CRC-32 and the size modulo 2^32).
std::string GzipHeaderBytes(const std::string& FileName, const std::string& Comment, double DateTime);
std::string GzipTrailerBytes(uint32_t crc, uint32_t size);

// MTIME of a gzip header from a date-time (days since 1899-12-30) and back;
// 0 stands for "no time" both ways.
uint32_t GzipTimeOf(double dateTime);
double DateTimeOfGzipTime(uint32_t mtime);
