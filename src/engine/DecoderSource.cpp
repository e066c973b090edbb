/*
 * Wraps an IDecoder as a transfer source; after every read it adds, where a callback was given,
 * how far into the compressed input the decoder has got.
 */
#include "engine/DecoderSource.h"

#include "compression/Decoder.h"

#include <utility>

TDecoderSource::TDecoderSource(IDecoder& decoder, std::function<int64_t()> inputBytes, bool readAhead)
    : FDecoder(decoder), FInputBytes(std::move(inputBytes)), FReadAhead(readAhead)
{
}

TStep TDecoderSource::Read(char* buffer, size_t count)
{
    TStep step{FDecoder.Read(buffer, count)};
    if (FInputBytes)
        step.InputBytes = FInputBytes();
    return step;
}
