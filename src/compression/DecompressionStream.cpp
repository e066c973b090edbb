#include "compression/DecompressionStream.h"

#include "compression/gzipWrap.h"

#include <cstring>

namespace {

const char* const kMsgInvalidOperation = "Invalid decompression stream operation";

} // namespace

std::unique_ptr<TDecompressionStream> TDecompressionStream::Create(TCompressionFormat format, TStream& source)
{
    switch (format) {
    case cfXz: return NewXzReader(source);
    case cfZstd: return NewZstdReader(source);
    case cfBzip2: return NewBzip2Reader(source);
    default: break;
    }
    throw EDecompressionError(kMsgInvalidOperation);
}

TDecompressionStream::TDecompressionStream(TStream& source, TCompressionFormat format)
    : FSource(source), FFormat(format), FBuffer(new uint8_t[kZBufferBytes])
{
    FInput = FBuffer.get();
}

bool TDecompressionStream::EnsureInput(size_t bytes)
{
    if (FInputBytes >= bytes)
        return true;
    // What is left moves to the front; the rest of the buffer is filled.
    if (FInputBytes > 0)
        std::memmove(FBuffer.get(), FInput, FInputBytes);
    FInput = FBuffer.get();
    while (FInputBytes < bytes && !FSourceDry) {
        const size_t got = FSource.Read(FBuffer.get() + FInputBytes, kZBufferBytes - FInputBytes);
        FSourceDry = got == 0;
        FInputBytes += got;
    }
    return FInputBytes >= bytes;
}

size_t TDecompressionStream::Read(void* buffer, size_t count)
{
    auto* output = static_cast<uint8_t*>(buffer);
    size_t produced = 0;
    while (produced < count && !FEnded) {
        if (FInputBytes == 0)
            EnsureInput(1);
        const size_t inputBefore = FInputBytes;
        const TStep step = Decode(output + produced, count - produced, FSourceDry);
        produced += step.Produced;
        FEnded = step.Ended;
        if (step.Produced > 0 || FInputBytes != inputBefore || FEnded)
            continue;
        // The decoder needs more input than the buffer holds; where nothing
        // more comes, the data stops here.
        if (FInputBytes == kZBufferBytes)
            RaiseCorrupt("the decoder takes no more input");
        if (!EnsureInput(FInputBytes + 1))
            break;
    }
    FProduced += produced;
    return produced;
}

size_t TDecompressionStream::Write(const void*, size_t)
{
    throw EDecompressionError(kMsgInvalidOperation);
}

int64_t TDecompressionStream::Seek(int64_t offset, TSeekOrigin origin)
{
    if (offset == 0 && origin == soCurrent)
        return static_cast<int64_t>(FProduced);
    throw EDecompressionError(kMsgInvalidOperation);
}

void TDecompressionStream::Close()
{
    if (!FEnded)
        throw EDecompressionError("Unexpected end of " + CompressionFormatName(FFormat) + " data");
}

void TDecompressionStream::RaiseCorrupt(const std::string& reason) const
{
    throw EDecompressionError("Corrupt " + CompressionFormatName(FFormat) + " data",
                              CompressionFormatName(FFormat) + ": " + reason);
}
