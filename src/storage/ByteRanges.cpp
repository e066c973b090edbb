/*
 * Keeps a sorted vector of disjoint half-open byte ranges. Add merges each new range into it,
 * StretchAt finds the in or out run at an offset, and TotalBytes sums the lengths.
 */
#include "storage/ByteRanges.h"

#include <algorithm>

void TByteRanges::Add(int64_t offset, int64_t length)
{
    if (length <= 0)
        return;
    int64_t end = offset + length;
    // The first range that ends at or after offset is the first it may touch.
    auto first = std::lower_bound(FRanges.begin(), FRanges.end(), offset,
                                  [](const TByteRange& range, int64_t at) { return range.End() < at; });
    auto last = first;
    // Ranges that merely touch merge too: adding [10,20) to [20,30) gives [10,30).
    while (last != FRanges.end() && last->Offset <= end) {
        offset = std::min(offset, last->Offset);
        end = std::max(end, last->End());
        ++last;
    }
    first = FRanges.erase(first, last);
    FRanges.insert(first, TByteRange{offset, end - offset});
}

TByteRanges::TStretch TByteRanges::StretchAt(int64_t offset, int64_t limit) const
{
    // The first range that ends after offset.
    const auto next = std::upper_bound(FRanges.begin(), FRanges.end(), offset,
                                       [](int64_t at, const TByteRange& range) { return at < range.End(); });
    // Past every range the gap runs to limit. With only [10,20), offset 20 gives {false, limit}.
    if (next == FRanges.end())
        return {false, limit};
    // Offset 15 lies in [10,20) and gives {true, 20}, while offset 5 lies before it and gives
    // {false, 10}.
    if (next->Offset <= offset)
        return {true, std::min(next->End(), limit)};
    return {false, std::min(next->Offset, limit)};
}

int64_t TByteRanges::TotalBytes() const
{
    int64_t total = 0;
    for (const TByteRange& range : FRanges)
        total += range.Length;
    return total;
}
