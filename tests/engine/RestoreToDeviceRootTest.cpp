// A gzip restore onto a real block device: its 4 KiB blocks are gathered
// into whole MiBs for direct writes. The faults guarded against: a cancel
// that leaves bytes a progress report counted off the device, a write made
// after the cancel was seen, and a tail that never leaves the gathering.
#include "compression/GzipFixtures.h"

#include "engine/CopyCompressedData.h"
#include "engine/ImageSource.h"
#include "storage/KivError.h"

#include <gtest/gtest.h>

using namespace testsupport;
using namespace gzfixture;

namespace {

constexpr size_t kMiB = 1 << 20;

struct TRestoreCase {
    const char* Name;
    int64_t CancelAt; // the first progress count at or past which the user cancels; -1: never
};

void PrintTo(const TRestoreCase& c, std::ostream* os)
{
    *os << c.Name;
}

class GzipRestoreToDevice : public ::testing::TestWithParam<TRestoreCase> {};

TEST_P(GzipRestoreToDevice, CountedBytesAreOnTheDeviceAndNoneAfter)
{
    DW_REQUIRE_ROOT();
    const auto& c = GetParam();
    TTempDir dir;
    // Not a whole number of MiBs nor of sectors: the tail is written through the cache.
    const TBytes data = MixedBytes(3 * kMiB + 1000);
    TMember member;
    member.Data = data;
    WriteFileBytes(dir / "image.gz", MemberOf(member));
    const TBytes before = PatternBytes(4 * kMiB, 9);
    WriteFileBytes(dir / "card.img", before);
    TLoopDevice loop(dir / "card.img");

    int64_t lastCount = 0;
    std::string error;
    try {
        TImageSource image(dir / "image.gz");
        CopyImageData(image, loop.Device(), true, kMiB, [&](int64_t copied, bool& cancel) {
            lastCount = copied;
            cancel = c.CancelAt >= 0 && copied >= c.CancelAt;
        }, nullptr, nullptr);
    } catch (const EKivError& e) {
        error = e.what();
    }

    const TBytes after = ReadFileBytes(loop.Device());
    ASSERT_EQ(after.size(), before.size());
    const auto counted = static_cast<size_t>(lastCount);
    if (c.CancelAt < 0) {
        EXPECT_EQ(error, "");
        EXPECT_EQ(counted, data.size());
    } else {
        EXPECT_EQ(error, "User cancelled operation.");
    }
    EXPECT_EQ(TBytes(after.begin(), after.begin() + counted), TBytes(data.begin(), data.begin() + counted));
    EXPECT_EQ(TBytes(after.begin() + counted, after.end()), TBytes(before.begin() + counted, before.end()))
        << "nothing past the last count may be written";
}

INSTANTIATE_TEST_SUITE_P(Cases, GzipRestoreToDevice,
                         ::testing::Values(TRestoreCase{"Whole", -1}, TRestoreCase{"CancelInFirstMiB", 8192},
                                           TRestoreCase{"CancelOnAMiBBoundary", 2 * kMiB},
                                           TRestoreCase{"CancelInTheTail", 3 * kMiB + 1}),
                         [](const auto& info) { return std::string(info.param.Name); });

} // namespace
