#pragma once
// The speed of a drive along its address range, as a transfer measured it:
// the range cut into equal slices, each with the bytes moved within it and
// the time they took, plus the speed over time within the first slice, where
// a card's write cache makes the first stretch look faster than the rest.
// The transfer loop feeds a track once per block (TRunContext::RecordSpeed),
// so any engine running on it can be measured at the cost of a clock read.
#include <cstdint>
#include <vector>

// At most this many slices; a drive under 256 MiB gets fewer, so that no
// slice is shorter than kMinSpeedSliceBytes.
constexpr int kSpeedSliceCount = 256;
constexpr int64_t kMinSpeedSliceBytes = int64_t{1} << 20;
// The first slice's speed over time is kept in at most this many points.
constexpr int kBurstPointCount = 128;

struct TSpeedSlice {
    int64_t OffsetBytes = 0;
    int64_t LengthBytes = 0;
    int64_t MeasuredBytes = 0; // the bytes moved within the slice
    double Seconds = 0;        // the time they took
    bool Measured() const { return MeasuredBytes > 0 && Seconds > 0; }
    // Every byte of the slice moved once.
    bool Whole() const { return Measured() && MeasuredBytes >= LengthBytes; }
    // Decimal megabytes (10^6 bytes) per second; 0 when not measured.
    double MBps() const { return Measured() ? static_cast<double>(MeasuredBytes) / Seconds / 1e6 : 0; }
};

// One point of the speed over time: the seconds since the first block and
// the speed of the bytes that ended there.
struct TBurstPoint {
    double Seconds = 0;
    double MBps = 0;
};

class TSpeedTrack {
public:
    TSpeedTrack() = default;
    // Slices over [0, spanBytes): equal ones of a multiple of 512 bytes, the
    // last taking what is left. No slice for a span of 0.
    explicit TSpeedTrack(int64_t spanBytes);

    // bytes moved at offsetBytes took seconds. A block over several slices
    // shares its time by bytes; bytes past the span are not counted.
    void Add(int64_t offsetBytes, int64_t bytes, double seconds);

    int64_t SpanBytes() const { return FSpanBytes; }
    const std::vector<TSpeedSlice>& Slices() const { return FSlices; }
    const std::vector<TBurstPoint>& Burst() const { return FBurst; }

private:
    void AddBurst(int64_t bytes, double seconds);

    int64_t FSpanBytes = 0;
    int64_t FSliceBytes = 0;
    std::vector<TSpeedSlice> FSlices;
    std::vector<TBurstPoint> FBurst;
    double FBurstSeconds = 0;      // the time of every burst point so far
    int64_t FPendingBytes = 0;     // bytes not yet in a burst point
    double FPendingSeconds = 0;
};
