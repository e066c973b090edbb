#pragma once
// The byte stream the zlib streams sit on: read, write, seek, position and
// size, with a file stream over a platform handle.
#include "platform/File.h"
#include "storage/KivError.h"

#include <cstddef>
#include <cstdint>

enum TSeekOrigin { soBeginning, soCurrent, soEnd };

extern const char* const kMsgStreamReadError;
extern const char* const kMsgStreamWriteError;

class EStreamError : public EKivError {
public:
    using EKivError::EKivError;
};

class EReadError : public EStreamError {
public:
    EReadError() : EStreamError(kMsgStreamReadError) {}
};

class EWriteError : public EStreamError {
public:
    EWriteError() : EStreamError(kMsgStreamWriteError) {}
};

class TStream {
public:
    TStream() = default;
    TStream(const TStream&) = delete;
    TStream& operator=(const TStream&) = delete;
    virtual ~TStream() = default;

    // Moves up to count bytes and returns how many moved; fewer than count
    // means the end of the data or an error.
    virtual size_t Read(void* buffer, size_t count) = 0;
    virtual size_t Write(const void* buffer, size_t count) = 0;
    // Returns the new position, or -1 when the stream cannot go there.
    virtual int64_t Seek(int64_t offset, TSeekOrigin origin) = 0;
    virtual int64_t Size();

    int64_t Position() { return Seek(0, soCurrent); }
    bool SetPosition(int64_t position) { return Seek(position, soBeginning) == position; }

    // All or nothing: a short transfer raises EReadError / EWriteError.
    void ReadBuffer(void* buffer, size_t count);
    void WriteBuffer(const void* buffer, size_t count);
};

// A stream over an open Location. It owns the handle and keeps the position
// itself, so asking for it costs no system call per block.
class TFileStream : public TStream {
public:
    explicit TFileStream(platform::TFile&& file);

    // A failed read delivers the bytes it moved before the error and ends
    // the data for this call; LastError() tells why.
    size_t Read(void* buffer, size_t count) override;
    size_t Write(const void* buffer, size_t count) override;
    int64_t Seek(int64_t offset, TSeekOrigin origin) override;
    int64_t Size() override;

    int LastError() const { return FLastError; }
    platform::TFile& Handle() { return FFile; }
    // Closes the handle; a failed close raises platform::EOSError.
    void Close() { FFile.Close(); }

private:
    platform::TFile FFile;
    int64_t FPosition = 0;
    int FLastError = 0;
};
