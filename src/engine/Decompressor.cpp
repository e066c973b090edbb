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

// What the bytes at source's position are to a gzip reader, read without
// moving it: two bytes begin a member, as gzip itself decides.
enum TGzipNext { gnMember, gnCutMagic, gnOther };

TGzipNext GzipNext(TStream& source)
{
    uint8_t magic[2];
    const size_t got = PeekBytes(source, magic, sizeof magic);
    if (got == 2 && magic[0] == 0x1F && magic[1] == 0x8B)
        return gnMember;
    if (got == 1 && magic[0] == 0x1F)
        return gnCutMagic;
    return gnOther;
}

bool StartsAGzipMember(TStream& source)
{
    return GzipNext(source) == gnMember;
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
        if (n > 0 || FClosed || FEnded)
            return n;
        if (FFormat == cfZlib) {
            // zlib data is one stream: whatever follows its end is ignored.
            if (FZlibReader->StreamEnded()) {
                FEnded = true;
                if (FInput.SetPosition(FZlibReader->SourcePosition()))
                    NoteIgnored(ReadRestOfInput(FInput));
            }
            return 0;
        }
        // A member ends here: its trailer must match before the next one counts.
        FClosed = true;
        FZlibReader->Close();
        switch (GzipNext(FInput)) {
        case gnMember:
            FZlibReader = std::make_unique<TGZDecompressionStream>(FInput);
            FClosed = false;
            continue;
        case gnCutMagic:
            // The image ends one byte into another member.
            FCut = true;
            return 0;
        case gnOther:
            NoteIgnored(ReadRestOfInput(FInput));
            return 0;
        }
    }
}

void TDecompressor::NoteIgnored(const TRestOfInput& rest)
{
    FIgnoredBytes = rest.AllZero ? 0 : rest.Bytes;
}

uint64_t TDecompressor::IgnoredBytes() const
{
    return FReader ? FReader->IgnoredBytes() : FIgnoredBytes;
}

void TDecompressor::Close()
{
    if (FCut)
        throw EZDecompressionError(Z_STREAM_ERROR);
    if (FClosed)
        return;
    FClosed = true;
    if (FReader)
        FReader->Close();
    else
        FZlibReader->Close();
}

std::string IgnoredBytesNotice(uint64_t bytes, TCompressionFormat format)
{
    return std::to_string(bytes) + (bytes == 1 ? " byte" : " bytes") + " after the end of the " +
           CompressionFormatName(format) + " data " + (bytes == 1 ? "was" : "were") + " ignored.";
}
