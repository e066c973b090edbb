#pragma once
// The decoder of an image as one object held by value, for the restore job's
// read-again until it takes NewDecoder (compression/Decoder.h) itself.
#include "compression/Decoder.h"

#include <memory>

class TDecompressor {
public:
    explicit TDecompressor(TStream& input) : FDecoder(NewDecoder(input)) {}
    size_t Read(char* buffer, size_t count) { return FDecoder->Read(buffer, count); }

private:
    std::unique_ptr<IDecoder> FDecoder;
};
