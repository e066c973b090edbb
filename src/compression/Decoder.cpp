#include "compression/Decoder.h"

#include "compression/DecompressionStream.h"
#include "compression/gzipWrap.h"
#include "storage/Formatting.h"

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

std::string IgnoredBytesNotice(uint64_t bytes, TCompressionFormat format)
{
    return SubstituteParams(bytes == 1 ? Tr("%1 byte after the end of the %2 data was ignored.")
                                       : Tr("%1 bytes after the end of the %2 data were ignored."),
                            {bytes, CompressionFormatName(format)});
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

uint64_t IgnoredOf(const TRestOfInput& rest)
{
    return rest.AllZero ? 0 : rest.Bytes;
}

// Every gzip member in turn, as gzip and pigz read them: each member's
// trailer must match before the next one counts.
class TGzipMembers : public IDecoder {
public:
    explicit TGzipMembers(TStream& input) : FInput(input), FMember(std::make_unique<TGZDecompressionStream>(input)) {}

    size_t Read(void* buffer, size_t count) override
    {
        while (!FMemberClosed) {
            const size_t n = FMember->Read(buffer, count);
            if (n > 0)
                return n;
            FMemberClosed = true;
            FMember->Close();
            switch (GzipNext(FInput)) {
            case gnMember:
                FMember = std::make_unique<TGZDecompressionStream>(FInput);
                FMemberClosed = false;
                break;
            case gnCutMagic:
                // The image ends one byte into another member.
                FCut = true;
                break;
            case gnOther:
                FIgnoredBytes = IgnoredOf(ReadRestOfInput(FInput));
                break;
            }
        }
        return 0;
    }

    void Close() override
    {
        if (FCut)
            throw EZDecompressionError(Z_STREAM_ERROR);
        if (FMemberClosed)
            return;
        FMemberClosed = true;
        FMember->Close();
    }

    TCompressionFormat Format() const override { return cfGzip; }
    uint64_t IgnoredBytes() const override { return FIgnoredBytes; }

private:
    TStream& FInput;
    std::unique_ptr<TGZDecompressionStream> FMember;
    bool FMemberClosed = false;
    bool FCut = false;
    uint64_t FIgnoredBytes = 0;
};

// zlib data: one stream, whatever follows its end ignored.
class TZlibData : public IDecoder {
public:
    explicit TZlibData(TStream& input) : FInput(input), FStream(input) {}

    size_t Read(void* buffer, size_t count) override
    {
        if (FEnded)
            return 0;
        const size_t n = FStream.Read(buffer, count);
        if (n == 0 && FStream.StreamEnded()) {
            FEnded = true;
            if (FInput.SetPosition(FStream.SourcePosition()))
                FIgnoredBytes = IgnoredOf(ReadRestOfInput(FInput));
        }
        return n;
    }

    void Close() override
    {
        if (FClosed)
            return;
        FClosed = true;
        FStream.Close();
    }

    TCompressionFormat Format() const override { return cfZlib; }
    uint64_t IgnoredBytes() const override { return FIgnoredBytes; }

private:
    TStream& FInput;
    TZDecompressionStream FStream;
    bool FEnded = false; // its end and what follows were taken
    bool FClosed = false;
    uint64_t FIgnoredBytes = 0;
};

} // namespace

std::unique_ptr<IDecoder> NewDecoder(TCompressionFormat format, TStream& input)
{
    switch (format) {
    case cfGzip: return std::make_unique<TGzipMembers>(input);
    case cfZlib: return std::make_unique<TZlibData>(input);
    case cfXz: return NewXzReader(input);
    case cfZstd: return NewZstdReader(input);
    case cfBzip2: return NewBzip2Reader(input);
    case cfNone: break;
    }
    throw EDecompressionError(Tr("Invalid decompression stream operation"));
}

std::unique_ptr<IDecoder> NewDecoder(TStream& input)
{
    uint8_t first[kFormatSignatureBytes];
    const size_t got = PeekBytes(input, first, sizeof first);
    if (got == 0)
        throw EZDecompressionError(Z_STREAM_ERROR); // no image at all
    // Two bytes make a gzip member, as gzip itself decides; whatever follows
    // in its header is the gzip reader's to check.
    if (got >= 2 && first[0] == 0x1F && first[1] == 0x8B)
        return NewDecoder(cfGzip, input);
    const TCompressionFormat format = CompressedFormatOf(first, got);
    return NewDecoder(format == cfNone ? cfZlib : format, input);
}
