#pragma once
// Bytes made rather than read: the data of an overwrite pass, the capacity
// test's block-numbered pattern. A pattern never ends; a transfer from one
// ends at its limit, or where the target refuses (a device's end).
#include "engine/Endpoints.h"

#include <cstddef>
#include <cstdint>
#include <functional>

class TPatternSource : public ITransferSource {
public:
    // Makes the count bytes from offset on (counted from the first byte the
    // source delivers) into buffer; false when it cannot make them, which is
    // a fault of the source with no system error.
    using TFill = std::function<bool(char* buffer, size_t count, int64_t offset)>;

    // One block repeated: every read delivers the block's bytes from its
    // start (count at most its length), without copying them. The block
    // stays the caller's and must outlive the source.
    TPatternSource(const char* block, size_t blockBytes);
    // A block made for every read. readAhead: fill depends on nothing but
    // the offset (the capacity pattern), so blocks may be made ahead; false
    // where every call counts (an application's generator called once per
    // write) or draws from a sequence only the engine's thread may move.
    TPatternSource(TFill fill, bool readAhead);

    TStep Read(char* buffer, size_t count) override;
    bool ReadAheadAllowed() const override { return FReadAhead; }

private:
    const char* FBlock = nullptr;
    size_t FBlockBytes = 0;
    TFill FFill;
    bool FReadAhead = false;
    int64_t FOffset = 0;
};
