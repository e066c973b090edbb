// Sizes are what the user reads before overwriting a drive: a size rounded up
// (1023.9 MB shown as 1024 MB), a unit that overflows, a placeholder eaten by
// a shorter one (%10 read as %1 and a "0") or a wrong version text all mislead.
#include "storage/Formatting.h"
#include "storage/Version.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdint>

namespace {

const std::vector<std::string> kDriveUnits = {"bytes", "KB", "MB", "GB", "TB"};
const std::vector<std::string> kReportUnits = {"bytes", "KB", "MB"};
constexpr uint64_t kKiB = 1024, kMiB = kKiB << 10, kGiB = kMiB << 10;

struct TUnitCase {
    bool Signed;
    int64_t Value;        // used when Signed
    uint64_t UValue;      // used otherwise
    const std::vector<std::string>* Units;
    int32_t Base;
    int Decimals;
    std::string Expected;
};

TUnitCase U(uint64_t value, std::string expected, int decimals = 0, const std::vector<std::string>* units = &kDriveUnits,
            int32_t base = 1024)
{
    return {false, 0, value, units, base, decimals, std::move(expected)};
}

TUnitCase S(int64_t value, std::string expected, int decimals = 0, const std::vector<std::string>* units = &kReportUnits,
            int32_t base = 1024)
{
    return {true, value, 0, units, base, decimals, std::move(expected)};
}

class FormatWithUnitsCases : public ::testing::TestWithParam<TUnitCase> {};

TEST_P(FormatWithUnitsCases, GivesTheTruncatedNumberAndItsUnit)
{
    const auto& c = GetParam();
    const std::string text = c.Signed ? FormatWithUnits(c.Value, *c.Units, c.Base, c.Decimals)
                                      : FormatWithUnitsUnsigned(c.UValue, *c.Units, c.Base, c.Decimals);
    EXPECT_EQ(text, c.Expected);
}

const std::vector<std::string> kOneUnit = {"bytes"};
const std::vector<std::string> kDecimalUnits = {"B", "kB", "MB"};

INSTANTIATE_TEST_SUITE_P(Table, FormatWithUnitsCases, ::testing::Values(
    // powers of the base move to the next unit; one short of it does not
    U(0, "0 bytes"), U(1023, "1023 bytes"), U(1024, "1 KB"), U(kGiB, "1 GB"), U(kGiB - 1, "1023 MB"),
    U(kGiB + kGiB / 2 * 13, "7 GB"), U(uint64_t{1} << 40, "1 TB"),
    // the last unit absorbs everything larger, exactly to the last digit
    U(uint64_t{1} << 60, "1048576 TB"), U(UINT64_MAX, "16777215 TB"), S(INT64_MAX, "8796093022207 MB"),
    U(UINT64_MAX, "18446744073709551615 bytes", 0, &kOneUnit),
    // the report's sizes
    S(512, "512 bytes"), S(1048575, "1023 KB"), S(1000000000, "953 MB"), S(4000000000, "3814 MB"),
    // negative values keep their sign, also the one without a positive twin
    S(-3072, "-3 KB"), S(-1023, "-1023 bytes"), S(-1536, "-1.5 KB", 1), S(INT64_MIN, "-8796093022208 MB"),
    // decimals are cut, never rounded, and never shown below one base
    U(1536, "1.50 KB", 2), U(kGiB - 1, "1023.999 MB", 3), U(1023, "1023 bytes", 2), U(kMiB - 1, "1023.9 KB", 1),
    // another base
    U(1999, "1 kB", 0, &kDecimalUnits, 1000), U(2500000, "2.5 MB", 1, &kDecimalUnits, 1000)));

TEST(TruncateToDecimals, CutsTowardZero)
{
    struct TCase {
        int Decimals;
        double X, Expected;
    } cases[] = {
        {0, 7.99, 7.0}, {0, -1.5, -1.0}, {2, 3.14159, 3.14}, {1, -2.25, -2.2}, {0, 0.0, 0.0},
        {3, 1023.9999990463257, 1023.999}, {0, 1.5e19, 1.5e19}, // beyond the 64-bit integers
    };
    for (const auto& c : cases)
        EXPECT_DOUBLE_EQ(TruncateToDecimals(c.Decimals, c.X), c.Expected) << c.Decimals << " " << c.X;
}

TEST(IntegerText, GivesEveryValueInDecimal)
{
    EXPECT_EQ(Int64ToText(0), "0");
    EXPECT_EQ(Int64ToText(1234567890123), "1234567890123");
    EXPECT_EQ(Int64ToText(INT64_MAX), "9223372036854775807");
    EXPECT_EQ(Int64ToText(-42), "-42");
    EXPECT_EQ(UInt64ToText(0), "0");
    EXPECT_EQ(UInt64ToText(10), "10");
    EXPECT_EQ(UInt64ToText(UINT64_MAX), "18446744073709551615");
}

TEST(SubstituteParams, ReplacesNumberedPlaceholders)
{
    EXPECT_EQ(SubstituteParams("%1 minutes, %2 seconds", {3, 20}), "3 minutes, 20 seconds");
    EXPECT_EQ(SubstituteParams("Shredding free space on drive %1:", {'E'}), "Shredding free space on drive E:");
    EXPECT_EQ(SubstituteParams("Shredding (%1 pass %2/%3) %4", {"Pseudorandom data", 1, 3, "/media/card"}),
              "Shredding (Pseudorandom data pass 1/3) /media/card");
    EXPECT_EQ(SubstituteParams("%1 and %1, %2 %3 100%", {"a", int64_t{-5}}), "a and a, -5 %3 100%")
        << "every occurrence; placeholders without a value stay";
    EXPECT_EQ(SubstituteParams("no placeholders", {}), "no placeholders");
}

TEST(SubstituteParams, HighNumbersComeBeforeTheirPrefixes)
{
    std::vector<TParamValue> values;
    std::string message, expected;
    for (int k = 1; k <= 12; ++k) {
        values.emplace_back("v" + std::to_string(k));
        message += "%" + std::to_string(13 - k) + " ";
        expected += "v" + std::to_string(13 - k) + " ";
    }
    EXPECT_EQ(SubstituteParams(message, values), expected);
    EXPECT_EQ(SubstituteParams("%12", {"one"}), "one2") << "with one value, %12 is %1 and a 2";
}

TEST(SubstituteParams, ValuesAreNeverSearchedForPlaceholders)
{
    // A file name may contain "%1"; the caption must show it as it is.
    EXPECT_EQ(SubstituteParams("Shredding (%1 pass %2/%3) %4", {"Zeros", 1, 1, "/tmp/100%1.img"}),
              "Shredding (Zeros pass 1/1) /tmp/100%1.img");
}

TEST(Version, TextPadsEachNumber)
{
    EXPECT_EQ(VersionText(1, 2, 3, 4, 0), "1.02.03.0004");
    EXPECT_EQ(VersionText(1, 2, 3, 4, -1), "1.02.03.0004");
    EXPECT_EQ(VersionText(2, 10, 0, 12345, 3), "2.10.00.12345 BETA 3");
}

TEST(Version, OnlyTheRunningProgramHasOne)
{
    const std::string own = VersionText(DW_VERSION_MAJOR, DW_VERSION_MINOR, DW_VERSION_PATCH, DW_VERSION_TWEAK, 0);
    EXPECT_EQ(GetFileVersionText(""), own);
    EXPECT_EQ(GetFileVersionText("/proc/self/exe"), own);
    EXPECT_EQ(GetFileVersionText("/bin/sh"), "");
    EXPECT_EQ(GetFileVersionText("/no/such/program"), "");

    int major = -7, minor = -7, release = -7, build = -7;
    EXPECT_FALSE(GetFileVersionNumbers("/bin/sh", major, minor, release, build));
    EXPECT_EQ(major + minor + release + build, -28) << "a failed query leaves the numbers alone";
    ASSERT_TRUE(GetFileVersionNumbers("", major, minor, release, build));
    EXPECT_EQ(major, DW_VERSION_MAJOR);
    EXPECT_EQ(build, DW_VERSION_TWEAK);
}

} // namespace
