// A card pulled while a copy reads it: the copy must fail (never end as if
// the data had ended) and say that the drive went, so the user knows the
// image is incomplete and why. An ordinary read error must not be called a
// removal.
#include "engine/CopyCompressedData.h"
#include "engine/CopyRawData.h"
#include "storage/KivError.h"
#include "support/FaultFs.h"

#include <gtest/gtest.h>

#include <cerrno>

using namespace testsupport;

namespace {

constexpr int64_t kMiB = 1 << 20;

struct TPullCase {
    const char* Name;
    int Errno;           // what the card answers once pulled
    bool Compressed;     // through the compressing engine
    bool Removed;
    const char* Reason;
};

void PrintTo(const TPullCase& c, std::ostream* os)
{
    *os << c.Name;
}

class CardPulledMidCopy : public ::testing::TestWithParam<TPullCase> {};

TEST_P(CardPulledMidCopy, EndsTheCopyNamingTheCause)
{
    DW_REQUIRE_ROOT();
    DW_REQUIRE_FAULTFS();
    const auto& c = GetParam();
    TTempDir dir;
    // Larger than what the copy reads ahead, so reads after the pull still
    // have to reach the card.
    TFaultFs card({.SizeBytes = 48 * kMiB, .VanishErrno = c.Errno});
    bool pulled = false;
    const TCopyProgressCallback pullAfterOneMiB = [&](int64_t copied, bool&) {
        if (copied >= kMiB && !pulled) {
            card.Vanish();
            pulled = true;
        }
    };
    try {
        if (c.Compressed)
            CopyCompressedData(card.FilePath(), dir / "out.img.gz", true, clDefault, 0, "out.img", -1, 64 << 10,
                               pullAfterOneMiB);
        else
            CopyRawData(card.FilePath(), dir / "out.img", 0, -1, 64 << 10, pullAfterOneMiB);
        FAIL() << "the copy of a pulled card succeeded";
    } catch (const EKivError& error) {
        EXPECT_TRUE(pulled);
        EXPECT_STREQ(error.what(), "Unable to read data from input");
        EXPECT_EQ(error.DriveWasRemoved(), c.Removed);
        EXPECT_EQ(error.Detail(), card.FilePath() + ": " + c.Reason);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Pulls, CardPulledMidCopy,
    ::testing::Values(TPullCase{"gone", ENODEV, false, true, "the drive was removed (No such device)"},
                      TPullCase{"no_medium", ENOMEDIUM, false, true, "the drive was removed (No medium found)"},
                      TPullCase{"gone_while_compressing", ENXIO, true, true,
                                "the drive was removed (No such device or address)"},
                      TPullCase{"read_error", EIO, false, false, "Input/output error"}),
    [](const auto& info) { return std::string(info.param.Name); });

} // namespace
