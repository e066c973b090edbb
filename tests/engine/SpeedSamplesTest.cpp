// Speed samples along a drive. The faults: a slice left out or counted twice
// (a chart with a gap, CSV rows that overlap), a slice under 1 MiB on a small
// drive, time given to the wrong slice, bytes past the end counted, a loop
// that feeds no track, or feeds it at the wrong offset.
#include "engine/PatternSource.h"
#include "engine/SpeedSamples.h"
#include "engine/TransferLoop.h"
#include "support/RecordingTarget.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace {

constexpr int64_t kMiB = int64_t{1} << 20;

TEST(SpeedSlices, CoverTheSpanOnceWithNoneUnderOneMiB)
{
    const std::pair<int64_t, size_t> cases[] = {
        {0, 0},
        {512 * 1024, 1},             // under 1 MiB: one slice of all of it
        {kMiB, 1},
        {3 * kMiB + kMiB / 2, 3},    // 3.5 MiB
        {255 * kMiB + 4096, 255},
        {256 * kMiB, 256},
        {7 * 1024 * kMiB + 511 * kMiB + 12345 * 512, 256}, // an odd card size
        {int64_t{1} << 40, 256},
    };
    for (const auto& [span, count] : cases) {
        SCOPED_TRACE(span);
        const TSpeedTrack track(span);
        ASSERT_EQ(track.Slices().size(), count);
        int64_t next = 0;
        for (const TSpeedSlice& slice : track.Slices()) {
            EXPECT_EQ(slice.OffsetBytes, next);
            EXPECT_GE(slice.LengthBytes, std::min(span, kMiB));
            EXPECT_EQ(slice.OffsetBytes % 512, 0);
            EXPECT_FALSE(slice.Measured());
            next += slice.LengthBytes;
        }
        EXPECT_EQ(next, span);
    }
}

TEST(SpeedSlices, ABlockAcrossSlicesSharesItsTimeByBytes)
{
    TSpeedTrack track(4 * kMiB); // four slices of 1 MiB
    track.Add(kMiB / 2, 2 * kMiB, 2.0);  // half of slice 0, all of 1, half of 2
    track.Add(3 * kMiB, 2 * kMiB, 1.0);  // slice 3, and 1 MiB past the end
    const auto& s = track.Slices();
    EXPECT_EQ(s[0].MeasuredBytes, kMiB / 2);
    EXPECT_DOUBLE_EQ(s[0].Seconds, 0.5);
    EXPECT_TRUE(s[1].Whole());
    EXPECT_DOUBLE_EQ(s[1].Seconds, 1.0);
    EXPECT_DOUBLE_EQ(s[1].MBps(), kMiB / 1e6);
    EXPECT_EQ(s[2].MeasuredBytes, kMiB / 2);
    EXPECT_FALSE(s[2].Whole());
    EXPECT_TRUE(s[3].Whole());
    EXPECT_DOUBLE_EQ(s[3].Seconds, 0.5); // its share of the block, not the part past the end
}

TEST(SpeedSlices, TheFirstSliceKeepsItsSpeedOverTime)
{
    TSpeedTrack track(512 * kMiB); // slices of 2 MiB: points of 16 KiB
    // A cache burst: 1 MiB fast, then 1 MiB slow, in 64 KiB blocks.
    for (int i = 0; i < 32; ++i)
        track.Add(i * 64 * 1024, 64 * 1024, i < 16 ? 0.001 : 0.01);
    track.Add(2 * kMiB, kMiB, 1.0); // the second slice adds no point
    const auto& burst = track.Burst();
    ASSERT_EQ(burst.size(), 32u);
    EXPECT_NEAR(burst.front().MBps, 65.536, 1e-6);
    EXPECT_NEAR(burst.back().MBps, 6.5536, 1e-6);
    EXPECT_NEAR(burst.back().Seconds, 16 * 0.011, 1e-9);
    for (size_t i = 1; i < burst.size(); ++i)
        EXPECT_GT(burst[i].Seconds, burst[i - 1].Seconds);
}

// A target that takes its time, like a slow card: one millisecond at least
// per 64 KiB block, so no slice can measure faster than 65.5 MB/s.
TEST(SpeedSlices, TheLoopFeedsTheTrackOfItsRunAndOfRunsInsideIt)
{
    constexpr size_t kBlock = 64 * 1024;
    for (const int64_t offset : {int64_t{0}, 2 * kMiB}) {
        SCOPED_TRACE(offset);
        TSpeedTrack track(6 * kMiB);
        TRunContext outer([](int64_t, int64_t) { return false; });
        outer.RecordSpeed(&track, offset);
        TRunContext run(outer, nullptr);
        TPatternSource pattern([](char* buffer, size_t count, int64_t) {
            std::fill_n(buffer, count, 'x');
            return true;
        }, true);
        testsupport::TRecordingTarget target;
        target.BeforeWrite = [](size_t) { std::this_thread::sleep_for(std::chrono::milliseconds(1)); };
        TTransferOptions options;
        options.BlockBytes = kBlock;
        options.LimitBytes = 4 * kMiB;
        ASSERT_EQ(RunTransfer(pattern, target, options, run).Bytes, 4 * kMiB);
        for (const TSpeedSlice& slice : track.Slices()) {
            const bool inRange = slice.OffsetBytes >= offset && slice.OffsetBytes < offset + 4 * kMiB;
            EXPECT_EQ(slice.Whole(), inRange) << slice.OffsetBytes;
            if (inRange) {
                EXPECT_LE(slice.MBps(), kBlock / 0.001 / 1e6 * 1.0001) << slice.OffsetBytes;
            }
        }
    }
}

} // namespace
