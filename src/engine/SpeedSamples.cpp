/*
 * Cuts a span into sector-aligned slices once, then spreads each measured block's bytes and time
 * over the slices it touches. The part landing in the first slice also feeds a burst series, which
 * pools bytes until they make up a point.
 */
#include "engine/SpeedSamples.h"

#include <algorithm>

TSpeedTrack::TSpeedTrack(int64_t spanBytes) : FSpanBytes(std::max<int64_t>(spanBytes, 0))
{
    if (FSpanBytes == 0)
        return;
    // Example: a 10 MiB span gives 10 slices, a 512 KiB span is clamped up to 1, and a 1 TiB span
    // is clamped down to 256.
    const int64_t count = std::clamp<int64_t>(FSpanBytes / kMinSpeedSliceBytes, 1, kSpeedSliceCount);
    // Rounded down to whole sectors, so the last slice is the longest and
    // none falls under the minimum.
    FSliceBytes = count == 1 ? FSpanBytes : FSpanBytes / count / 512 * 512;
    FSlices.resize(static_cast<size_t>(count));
    for (int64_t i = 0; i < count; ++i) {
        FSlices[i].OffsetBytes = i * FSliceBytes;
        // Example: a span of 3 MiB + 100 bytes with 3 slices gives 1048576-byte slices and a last
        // one of 1048676.
        FSlices[i].LengthBytes = i + 1 < count ? FSliceBytes : FSpanBytes - i * FSliceBytes;
    }
}

void TSpeedTrack::Add(int64_t offsetBytes, int64_t bytes, double seconds)
{
    if (FSlices.empty() || bytes <= 0 || offsetBytes < 0 || offsetBytes >= FSpanBytes)
        return;
    const int64_t end = std::min(offsetBytes + bytes, FSpanBytes);
    // The clamp keeps offsets in the longer last slice's tail from indexing past the end.
    auto index = static_cast<size_t>(std::min<int64_t>(offsetBytes / FSliceBytes, FSlices.size() - 1));
    for (int64_t at = offsetBytes; at < end; ++index) {
        TSpeedSlice& slice = FSlices[index];
        const int64_t part = std::min(end, slice.OffsetBytes + slice.LengthBytes) - at;
        // Time is shared by the block's full size, so the share of bytes past the span is dropped
        // along with them.
        const double partSeconds = seconds * static_cast<double>(part) / static_cast<double>(bytes);
        slice.MeasuredBytes += part;
        slice.Seconds += partSeconds;
        if (index == 0)
            AddBurst(part, partSeconds);
        at += part;
    }
}

void TSpeedTrack::AddBurst(int64_t bytes, double seconds)
{
    FPendingBytes += bytes;
    FPendingSeconds += seconds;
    const TSpeedSlice& first = FSlices.front();
    // At least 1, so a first slice shorter than kBurstPointCount bytes still forms points; a 1 MiB
    // slice gives 8192-byte points.
    const int64_t pointBytes = std::max<int64_t>(first.LengthBytes / kBurstPointCount, 1);
    // A point once it holds its share of the slice, or the slice is done.
    if (FPendingBytes < pointBytes && first.MeasuredBytes < first.LengthBytes)
        return;
    FBurstSeconds += FPendingSeconds;
    // A point needs positive time, and pending bytes with zero time are dropped at the reset.
    if (FPendingSeconds > 0)
        FBurst.push_back({FBurstSeconds, static_cast<double>(FPendingBytes) / FPendingSeconds / 1e6});
    FPendingBytes = 0;
    FPendingSeconds = 0;
}
