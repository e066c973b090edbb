/*
 * TStream's helpers build sizes and all-or-nothing transfers on the virtual Read, Write and Seek.
 * TFileStream puts these over a platform file, tracks the position itself so that pipes still
 * count bytes, and keeps the last error code of each call in FLastError.
 */
#include "compression/Stream.h"

#include "platform/Translation.h"

#include <cerrno>
#include <cstdio>

const char* const kMsgStreamReadError = TrNoop("Stream read error");
const char* const kMsgStreamWriteError = TrNoop("Stream write error");

// Seeks to the end and back to the saved position; the result is whatever the seek to the end
// returned, -1 on failure for a TFileStream.
int64_t TStream::Size()
{
    const int64_t position = Position();
    const int64_t size = Seek(0, soEnd);
    Seek(position, soBeginning);
    return size;
}

void TStream::ReadBuffer(void* buffer, size_t count)
{
    // A short count raises even when it only means the data ended early.
    if (Read(buffer, count) != count)
        throw EReadError();
}

void TStream::WriteBuffer(const void* buffer, size_t count)
{
    if (Write(buffer, count) != count)
        throw EWriteError();
}

TFileStream::TFileStream(platform::TFile&& file) : FFile(std::move(file))
{
    // A pipe has no position; counting from 0 keeps sequential use working.
    const int64_t position = FFile.Position();
    // A negative position, which a pipe reports, starts the count at 0.
    FPosition = position < 0 ? 0 : position;
}

size_t TFileStream::Read(void* buffer, size_t count)
{
    const platform::TIoResult result = FFile.Read(buffer, count);
    FLastError = result.Error;
    // Advances by the bytes actually moved, so a short transfer keeps the count right.
    FPosition += static_cast<int64_t>(result.Bytes);
    return result.Bytes;
}

size_t TFileStream::Write(const void* buffer, size_t count)
{
    const platform::TIoResult result = FFile.Write(buffer, count);
    FLastError = result.Error;
    FPosition += static_cast<int64_t>(result.Bytes);
    return result.Bytes;
}

int64_t TFileStream::Seek(int64_t offset, TSeekOrigin origin)
{
    // Answering position queries from FPosition needs no system call and also works on a pipe.
    if (origin == soCurrent && offset == 0)
        return FPosition;
    const int whence = origin == soBeginning ? SEEK_SET : origin == soCurrent ? SEEK_CUR : SEEK_END;
    const int64_t position = FFile.Seek(offset, whence);
    if (position < 0) {
        // On failure FPosition is left unchanged and the errno value is kept in FLastError.
        FLastError = errno;
        return -1;
    }
    FPosition = position;
    return position;
}

int64_t TFileStream::Size()
{
    // Pipes and character devices have no length to speak of.
    if (FFile.Kind() == platform::TFileKind::fkOther)
        return -1;
    return FFile.Size();
}
