/*
 * Shared machinery of the xz, zstd and bzip2 readers: a fixed input buffer refilled from the
 * source, a read loop that drives the subclass's Decode, and the decision taken after each
 * complete stream. Read calls Decode until the output is full or the data has ended, EnsureInput
 * tops the buffer up, and NextStream either restarts the library on a following signature or ends
 * the data, counting what is left through ReadRestOfInput. Close then judges the state that Read
 * left in FEnded and FCut.
 */
#include "compression/DecompressionStream.h"

#include "compression/gzipWrap.h"
#include "storage/Formatting.h"

#include <algorithm>
#include <cstring>

// Once AllZero is false it stays false and later blocks are only counted. For example, counted {5,
// true} followed by reads of 3 zeros and then 2 bytes holding a 7 gives {10, false}.
TRestOfInput ReadRestOfInput(TStream& source, TRestOfInput counted)
{
    std::unique_ptr<uint8_t[]> buffer(new uint8_t[kZBufferBytes]);
    for (;;) {
        const size_t got = source.Read(buffer.get(), kZBufferBytes);
        if (got == 0)
            return counted;
        counted.Bytes += got;
        if (counted.AllZero)
            counted.AllZero = std::all_of(buffer.get(), buffer.get() + got, [](uint8_t b) { return b == 0; });
    }
}

TDecompressionStream::TDecompressionStream(TStream& source, TCompressionFormat format)
    : FSource(source), FFormat(format), FBuffer(new uint8_t[kZBufferBytes])
{
    FInput = FBuffer.get();
}

// Once the source has returned 0, FSourceDry stays set and the source is never read again, so a
// false result here is final.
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
        // The result is not needed here: Decode learns through FSourceDry whether this is all the
        // input there is.
        if (FInputBytes == 0)
            EnsureInput(1);
        // Taken before the call so that a step that produced nothing and took no input can be told
        // from progress.
        const size_t inputBefore = FInputBytes;
        const TStep step = Decode(output + produced, count - produced, FSourceDry);
        produced += step.Produced;
        if (step.Ended) {
            // Continuing lets one call run on into the next stream's output until count is
            // reached.
            FEnded = !NextStream();
            continue;
        }
        if (step.Produced > 0 || FInputBytes != inputBefore)
            continue;
        // The decoder needs more input than the buffer holds; where nothing
        // more comes, the data stops here.
        if (FInputBytes == kZBufferBytes)
            RaiseCorrupt(Tr("the decoder takes no more input"));
        // Asks for one byte more than is held. Where the source has none, the loop stops with
        // FEnded still false, so Close raises "Unexpected end".
        if (!EnsureInput(FInputBytes + 1))
            break;
    }
    return produced;
}

// For example, with a padding unit of 4, six zeros followed by a signature fail the zeros % unit
// test, and all six zeros plus what follows are counted as ignored. Input ending after the zeros
// alone gives have == 0 and ignores nothing.
bool TDecompressionStream::NextStream()
{
    const size_t unit = PaddingUnit();
    const uint64_t zeros = unit > 0 ? SkipZeros() : 0;
    const size_t signature = SignatureBytes();
    EnsureInput(signature);
    const size_t have = std::min(FInputBytes, signature);
    if (have == 0)
        return false; // the input ends here, or with zeros only
    if ((unit == 0 || zeros % unit == 0) && MatchesSignature(FInput, have)) {
        // have is below signature only when EnsureInput ran out of source.
        if (have == signature) {
            Restart();
            return true;
        }
        // The input ends a few bytes into the next stream.
        FCut = true;
        return false;
    }
    // The skipped zeros count toward Bytes, but AllZero looks only at the bytes from the buffer
    // onward.
    TRestOfInput rest{FInputBytes + zeros,
                      std::all_of(FInput, FInput + FInputBytes, [](uint8_t b) { return b == 0; })};
    FInput += FInputBytes;
    FInputBytes = 0;
    if (!FSourceDry)
        rest = ReadRestOfInput(FSource, rest);
    // Marks the source finished so that later Read calls do no more reading.
    FSourceDry = true;
    FIgnoredBytes = rest.AllZero ? 0 : rest.Bytes;
    return false;
}

// The loop spans buffer refills, so a run of zeros longer than the buffer is counted whole; it
// stops at the first non-zero byte or at the end of input.
uint64_t TDecompressionStream::SkipZeros()
{
    uint64_t zeros = 0;
    while (EnsureInput(1) && *FInput == 0) {
        const uint8_t* nonZero = std::find_if(FInput, FInput + FInputBytes, [](uint8_t b) { return b != 0; });
        const auto run = static_cast<size_t>(nonZero - FInput);
        FInput += run;
        FInputBytes -= run;
        zeros += run;
    }
    return zeros;
}

void TDecompressionStream::Close()
{
    // Either condition means the data stopped early, including the case where the caller stopped
    // reading before the end.
    if (FCut || !FEnded)
        throw EDecompressionError(SubstituteParams(Tr("Unexpected end of %1 data"), {CompressionFormatName(FFormat)}));
}

void TDecompressionStream::RaiseCorrupt(const std::string& reason) const
{
    throw EDecompressionError(SubstituteParams(Tr("Corrupt %1 data"), {CompressionFormatName(FFormat)}),
                              CompressionFormatName(FFormat) + ": " + reason);
}
