// The used ranges decide which bytes of a card reach a backup: a range lost
// when two merge, a stretch that ends one byte late, or a gap taken for
// data copies free space or drops a file.
#include "storage/ByteRanges.h"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

namespace {

using TPairs = std::vector<std::pair<int64_t, int64_t>>; // offset, length

// Flattens the ranges into offset/length pairs, so that gtest can compare them with a case's
// Expected and print both on failure.
TPairs PairsOf(const TByteRanges& ranges)
{
    TPairs pairs;
    for (const TByteRange& range : ranges.Ranges())
        pairs.emplace_back(range.Offset, range.Length);
    return pairs;
}

// Name becomes the test's suffix through the lambda at the end of the instantiation, so it must
// stay a valid gtest name made of letters, digits and underscores.
struct TAddCase {
    const char* Name;
    TPairs Added;
    TPairs Expected;
};

class ByteRangesAdd : public ::testing::TestWithParam<TAddCase> {};

TEST_P(ByteRangesAdd, KeepsRangesSortedAndApart)
{
    TByteRanges ranges;
    for (const auto& [offset, length] : GetParam().Added)
        ranges.Add(offset, length);
    EXPECT_EQ(PairsOf(ranges), GetParam().Expected);
}

// In bridging_two, adding [5, 21) overlaps both [0, 10) and [20, 25), so all three collapse into
// [0, 25). touching_merge shows that ranges which only meet at byte 10 still join.
INSTANTIATE_TEST_SUITE_P(
    Cases, ByteRangesAdd,
    ::testing::Values(TAddCase{"in_order_apart", {{0, 10}, {20, 5}}, {{0, 10}, {20, 5}}},
                      TAddCase{"touching_merge", {{0, 10}, {10, 5}}, {{0, 15}}},
                      TAddCase{"out_of_order", {{20, 5}, {0, 10}}, {{0, 10}, {20, 5}}},
                      TAddCase{"bridging_two", {{0, 10}, {20, 5}, {5, 16}}, {{0, 25}}},
                      TAddCase{"inside_one", {{0, 100}, {10, 5}}, {{0, 100}}},
                      TAddCase{"empty_dropped", {{5, 0}, {7, -3}}, {}}),
    [](const auto& info) { return std::string(info.param.Name); });

TEST(ByteRangesStretch, SaysInOrOutAndWhereItEnds)
{
    TByteRanges ranges;
    ranges.Add(10, 10); // [10, 20)
    ranges.Add(30, 10); // [30, 40)
    struct TProbe {
        int64_t Offset, Limit;
        bool Inside;
        int64_t End;
    };
    // Outside a range, End is the next range's start, or the limit if that comes first: offset 0
    // stops at 10, offset 40 runs to the limit 100, and a limit of 5 stops short of byte 10.
    // Inside, End is the range's end clipped to the limit, as 35 with limit 37 shows.
    for (const TProbe& probe : {TProbe{0, 100, false, 10}, TProbe{10, 100, true, 20}, TProbe{19, 100, true, 20},
                                TProbe{20, 100, false, 30}, TProbe{35, 37, true, 37}, TProbe{40, 100, false, 100},
                                TProbe{0, 5, false, 5}}) {
        const auto stretch = ranges.StretchAt(probe.Offset, probe.Limit);
        EXPECT_EQ(stretch.Inside, probe.Inside) << probe.Offset;
        EXPECT_EQ(stretch.End, probe.End) << probe.Offset;
    }
    // Only the stored bytes count, 10 + 10 = 20; the gaps add nothing.
    EXPECT_EQ(ranges.TotalBytes(), 20);
}

} // namespace
