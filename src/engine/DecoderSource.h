#pragma once
// Decompressed bytes as a transfer's source. Each block tells how far into
// the compressed input the decoder has read, which is what the progress of a
// decompression counts: the size of what it makes is known only at its end.
// Corrupt data raises the format's error ("Data error", "Corrupt xz data");
// a failed read of the input raises "Unable to read data from input".
#include "engine/Endpoints.h"

#include <functional>

class IDecoder;

class TDecoderSource : public ITransferSource {
public:
    // inputBytes: how far into its input the decoder has read. readAhead:
    // whether decoding may run ahead of the writes (not from a pipe, nor
    // where a limit must leave the input where the data stopped).
    TDecoderSource(IDecoder& decoder, std::function<int64_t()> inputBytes, bool readAhead);

    TStep Read(char* buffer, size_t count) override;
    bool ReadAheadAllowed() const override { return FReadAhead; }

private:
    IDecoder& FDecoder;
    std::function<int64_t()> FInputBytes;
    bool FReadAhead;
};
