#pragma once
// Half-open byte ranges [Offset, Offset + Length) of a volume or file, kept
// sorted and apart: the stretches a file system uses, or the data a sparse
// image holds.
#include <cstdint>
#include <vector>

struct TByteRange {
    int64_t Offset = 0;
    int64_t Length = 0;
    int64_t End() const { return Offset + Length; }
};

class TByteRanges {
public:
    // Adds a range, merged with any it touches or overlaps; empty ones are dropped.
    void Add(int64_t offset, int64_t length);

    // Where offset lies: inside a range or between two, and where that stretch
    // (in or out) ends, at most at limit.
    struct TStretch {
        bool Inside = false;
        int64_t End = 0;
    };
    TStretch StretchAt(int64_t offset, int64_t limit) const;

    int64_t TotalBytes() const;
    const std::vector<TByteRange>& Ranges() const { return FRanges; }

private:
    std::vector<TByteRange> FRanges;
};
