/*
 * Serves reads from a window of recently read bytes first and from the source after that. Every
 * fresh byte is appended to the window, so a Seek back within it needs no seek on the source.
 * FWindowStart and FPosition are absolute source offsets, both starting at the source's position
 * at construction.
 */
#include "engine/ReadBackStream.h"

#include "engine/EngineErrors.h"

#include <algorithm>
#include <cstring>

TReadBackStream::TReadBackStream(TFileStream& source, size_t windowBytes)
    : FSource(source), FWindowBytes(windowBytes), FWindowStart(source.Position()), FPosition(FWindowStart)
{
}

size_t TReadBackStream::Read(void* buffer, size_t count)
{
    auto* bytes = static_cast<char*>(buffer);
    size_t done = 0;
    // Example: with 100..200 kept and the position at 150, an 80-byte read copies 50 kept bytes,
    // then reads 30 from the source, which stands at the window's end.
    if (FPosition < WindowEnd()) {
        done = std::min(count, static_cast<size_t>(WindowEnd() - FPosition));
        std::memcpy(bytes, FWindow.data() + (FPosition - FWindowStart), done);
        FPosition += static_cast<int64_t>(done);
    }
    if (done == count)
        return done;
    const size_t got = FSource.Read(bytes + done, count - done);
    if (FSource.LastError() != 0)
        RaiseIoError(kMsgUnableToRead, FSource.Handle(), FSource.LastError());
    Keep(bytes + done, got);
    FPosition += static_cast<int64_t>(got);
    return done + got;
}

void TReadBackStream::Keep(const char* bytes, size_t count)
{
    FWindow.insert(FWindow.end(), bytes, bytes + count);
    // Dropped in halves, so keeping costs a copy per byte and not per read.
    if (FWindow.size() >= 2 * FWindowBytes) {
        const size_t drop = FWindow.size() - FWindowBytes;
        FWindow.erase(FWindow.begin(), FWindow.begin() + static_cast<std::ptrdiff_t>(drop));
        FWindowStart += static_cast<int64_t>(drop);
    }
}

size_t TReadBackStream::Write(const void*, size_t)
{
    throw EWriteError();
}

int64_t TReadBackStream::Seek(int64_t offset, TSeekOrigin origin)
{
    int64_t target = offset;
    if (origin == soCurrent)
        target = FPosition + offset;
    else if (origin == soEnd)
        return -1;
    // A target within the window, its end included, only moves FPosition. Otherwise the source
    // must seek there, and the window restarts empty at the target.
    if (target >= FWindowStart && target <= WindowEnd()) {
        FPosition = target;
        return FPosition;
    }
    if (FSource.Seek(target, soBeginning) != target)
        return -1;
    FWindow.clear();
    FWindowStart = FPosition = target;
    return FPosition;
}
