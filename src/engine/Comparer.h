#pragma once
// Targets that compare instead of writing: what a transfer brings is held
// against what is expected, and the transfer stops at the first byte that
// differs (ssDifference at that byte). Capacity stage 2 compares a device
// with its pattern, the read-back after writing with the digests of what was
// written.
#include "engine/Endpoints.h"
#include "engine/PatternSource.h"
#include "engine/VerifyAfterWriting.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

class TComparerTarget : public ITransferTarget {
public:
    // How many leading bytes of data[0, count) are the expected ones from
    // offset on.
    using TMatch = std::function<size_t(const char* data, size_t count, int64_t offset)>;

    // Compares from startBytes on (the offset of the first byte given).
    explicit TComparerTarget(TMatch match, int64_t startBytes = 0);

    TStep Write(const char* data, size_t count) override;
    // The offset of the next byte to compare.
    int64_t Offset() const { return FOffset; }

private:
    TMatch FMatch;
    int64_t FOffset;
};

// A match against bytes that fill makes (a pattern source's generator), made
// piece by piece in a buffer that stays in the processor's cache. A fill
// that fails matches nothing.
TComparerTarget::TMatch MatchFill(TPatternSource::TFill fill);

// Compares what is read back from a drive, from its first byte, with the
// digests of what was written to it, a chunk at a time. Where a chunk's
// digest differs, the image read again (again) names the first byte that
// differs; where it cannot be read again, or no longer matches what was
// written, the difference is placed at the chunk's first byte and Finding()
// tells which. Bytes that end before their chunk does (a read that failed or
// fell short) can only be checked against the image read again: Drain does
// that, so a difference among them is found before the fault that follows.
class TDigestComparer : public ITransferTarget {
public:
    enum TFinding {
        dfNone,             // no difference found
        dfExactByte,        // AtByte is the first byte that differs
        dfImageUnreadable,  // the chunk differs; the image cannot be read again to tell the byte
        dfImageChanged,     // the chunk differs; the image read again no longer matches what was written
    };

    // Both must outlive the comparer.
    TDigestComparer(const TWrittenDigests& written, const TWrittenBytesSource& again);

    TStep Write(const char* data, size_t count) override;
    TStep Drain() override;
    TFinding Finding() const { return FFinding; }

private:
    TStep CheckChunk(int64_t at, const char* bytes, size_t count);
    TStep FindDifference(int64_t at, const char* bytes, size_t count, bool& readAgain);

    const TWrittenDigests& FWritten;
    const TWrittenBytesSource& FAgain;
    int64_t FOffset = 0;
    std::vector<char> FPending; // the start of a chunk whose end has not come
    TFinding FFinding = dfNone;
};
