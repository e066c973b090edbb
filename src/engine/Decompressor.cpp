#include "engine/Decompressor.h"

size_t PeekBytes(TStream& source, uint8_t* buffer, size_t count)
{
    const int64_t at = source.Position();
    size_t got = 0;
    while (got < count) {
        const size_t n = source.Read(buffer + got, count - got);
        if (n == 0)
            break;
        got += n;
    }
    source.SetPosition(at);
    return got;
}

namespace {

bool StartsAGzipMember(TStream& source)
{
    uint8_t magic[2];
    return PeekBytes(source, magic, sizeof magic) == sizeof magic && magic[0] == 0x1F && magic[1] == 0x8B;
}

// The format the first bytes of source name, read without moving it.
TCompressionFormat FormatAtStart(TStream& source)
{
    uint8_t first[kFormatSignatureBytes];
    return CompressedFormatOf(first, PeekBytes(source, first, sizeof first));
}

} // namespace

TDecompressor::TDecompressor(TReadBackStream& input) : FInput(input)
{
    uint8_t first;
    if (FInput.Read(&first, 1) == 0)
        throw EZDecompressionError(Z_STREAM_ERROR); // no image at all
    FInput.SetPosition(0);
    // Two bytes make a gzip member, as gzip itself decides; whatever follows
    // in its header is the gzip reader's to check.
    if (StartsAGzipMember(FInput)) {
        FFormat = cfGzip;
        FZlibReader = std::make_unique<TGZDecompressionStream>(FInput);
        return;
    }
    FFormat = FormatAtStart(FInput);
    if (FFormat == cfXz || FFormat == cfZstd || FFormat == cfBzip2) {
        FReader = TDecompressionStream::Create(FFormat, FInput);
        return;
    }
    FFormat = cfZlib;
    FZlibReader = std::make_unique<TZDecompressionStream>(FInput);
}

size_t TDecompressor::Read(char* buffer, size_t count)
{
    if (FReader)
        return FReader->Read(buffer, count);
    for (;;) {
        const size_t n = FZlibReader->Read(buffer, count);
        if (n > 0 || FFormat != cfGzip || FClosed)
            return n;
        // A member ends here: its trailer must match before the next one counts.
        FClosed = true;
        FZlibReader->Close();
        if (!StartsAGzipMember(FInput))
            return 0;
        FZlibReader = std::make_unique<TGZDecompressionStream>(FInput);
        FClosed = false;
    }
}

void TDecompressor::Close()
{
    if (FClosed)
        return;
    FClosed = true;
    if (FReader)
        FReader->Close();
    else
        FZlibReader->Close();
}
