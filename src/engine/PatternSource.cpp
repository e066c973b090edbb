/*
 * Delivers a fixed block or filled bytes per read, advancing FOffset by what was delivered so each
 * fill learns where its bytes fall.
 */
#include "engine/PatternSource.h"

#include <algorithm>
#include <utility>

TPatternSource::TPatternSource(const char* block, size_t blockBytes) : FBlock(block), FBlockBytes(blockBytes) {}

TPatternSource::TPatternSource(TFill fill, bool readAhead) : FFill(std::move(fill)), FReadAhead(readAhead) {}

TStep TPatternSource::Read(char* buffer, size_t count)
{
    TStep step;
    if (FBlock) {
        step.Bytes = std::min(count, FBlockBytes);
        step.Data = FBlock;
    } else if (FFill(buffer, count, FOffset)) {
        step.Bytes = count;
    } else {
        // A failed fill leaves FOffset where it was.
        return FaultStep(0, 0, FOffset);
    }
    FOffset += static_cast<int64_t>(step.Bytes);
    return step;
}
