// Overwrite data is what a secure erase leaves on the medium. A pass that
// writes the wrong pattern, a fill that drifts from the one random sequence
// (so two runs differ, or a file name repeats), a marker with the wrong
// separator, or a handler's failure reported as success would all go unseen
// by the user, who cannot read back what an erase wrote.
#include "EraseTestSupport.h"
#include "erase/Random.h"
#include "erase/Shredder.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <cstring>
#include <ctime>
#include <vector>

using namespace erasetest;
using namespace testsupport;

namespace {

// The first eight Random(256) values expected from seed zero, shared by the sequence test and the
// pseudorandom pass test.
const std::vector<int32_t> kFirstEight = {0, 8, 220, 51, 69, 171, 81, 41};

// The first draws of this process, taken before any test can move the sequence.
std::vector<int32_t> FirstDrawsOfProcess;

// A global environment's SetUp runs before any test, so these draws come from the seed the process
// starts with.
class TFirstDraws : public ::testing::Environment {
public:
    void SetUp() override
    {
        for (int i = 0; i < 8; ++i)
            FirstDrawsOfProcess.push_back(Random(256));
    }
};
// gtest takes ownership of the environment; the constant exists only to register it during static
// initialisation.
[[maybe_unused]] const auto* const kFirstDrawsEnvironment = ::testing::AddGlobalTestEnvironment(new TFirstDraws);

// The bytes count calls of Random(256) give from the current seed.
std::vector<uint8_t> DrawBytes(size_t count)
{
    // Byte-by-byte draws are the reference that RandomFill and every random pass are compared
    // against.
    std::vector<uint8_t> bytes(count);
    for (auto& byte : bytes)
        byte = static_cast<uint8_t>(Random(256));
    return bytes;
}

std::vector<uint8_t> BytesOf(const TShredBlock& block)
{
    return {block.begin(), block.end()};
}

// Written into blocks before each call, so any byte still holding it was not written.
constexpr uint8_t kGarbage = 0xA5;

TEST(Random, StartsAtSeedZeroAndGivesTheKnownSequence)
{
    EXPECT_EQ(FirstDrawsOfProcess, kFirstEight);
    // Without an argument the seed returns to zero, which is why the same eight values must appear
    // again.
    ResetRandomSeedForTests();
    std::vector<int32_t> again;
    for (int i = 0; i < 8; ++i)
        again.push_back(Random(256));
    EXPECT_EQ(again, kFirstEight);
    // Other ranges scale the same seed: the first free-space folder number is 0.
    ResetRandomSeedForTests();
    EXPECT_EQ(Random(10000), 0);
    EXPECT_EQ(Random(10000), 313); // (134775814 * 10000) >> 32
    // A range of 1 can only yield 0.
    EXPECT_EQ(Random(1), 0);
}

// The fast fill must be the per-byte draw in every respect: the same bytes at
// every length around its lane width, and the seed left where the draws leave it.
class RandomFillLengths : public ::testing::TestWithParam<size_t> {};

TEST_P(RandomFillLengths, GivesExactlyTheBytesAndSeedOfSingleDraws)
{
    const size_t count = GetParam();
    for (uint32_t seed : {0u, 0xDEADBEEFu}) {
        ResetRandomSeedForTests(seed);
        const auto expected = DrawBytes(count);
        // A draw taken after the expected bytes captures the seed state; if the fill advanced the
        // seed by a different number of steps, the check at the end sees another value.
        const int32_t nextExpected = Random(1 << 30);

        // One byte in: the fill must not depend on the buffer's alignment.
        std::vector<uint8_t> buffer(count + 1, kGarbage);
        ResetRandomSeedForTests(seed);
        RandomFill(buffer.data() + 1, count);
        EXPECT_EQ(std::vector<uint8_t>(buffer.begin() + 1, buffer.end()), expected) << "seed " << seed;
        // An untouched byte before the start shows that the fill writes nothing before its
        // destination.
        EXPECT_EQ(buffer[0], kGarbage);
        EXPECT_EQ(Random(1 << 30), nextExpected) << "seed " << seed;
    }
}

// Length 0 checks that nothing is written and the seed does not move; the last length is large and
// odd, leaving a tail after any whole lanes.
INSTANTIATE_TEST_SUITE_P(Lengths, RandomFillLengths,
                         ::testing::Values(0, 1, 15, 16, 17, 31, 32, 33, 63, 64, 65, 1000, 1048576 + 7));

// What a pass writes into every byte.
enum TExpectKind { ekByte, ekPattern, ekRandom, ekMarker, ekNoData };

// One row per method and pass number, saying what kind of data that pass must produce.
struct TPassCase {
    TShredMethod Method;
    int32_t Pass;
    TExpectKind Kind;
    uint8_t Pattern[3] = {0, 0, 0}; // ekByte uses the first
};

// Lets gtest print a failing parameter as the method title and pass number.
std::ostream& operator<<(std::ostream& out, const TPassCase& c)
{
    return out << MethodTitle(c.Method) << " pass " << c.Pass;
}

// The value is stored three times so ekByte can share the i % 3 check with ekPattern.
TPassCase Byte(TShredMethod m, int32_t pass, uint8_t value)
{
    return {m, pass, ekByte, {value, value, value}};
}
TPassCase Pattern(int32_t pass, uint8_t a, uint8_t b, uint8_t c)
{
    return {smGutmann, pass, ekPattern, {a, b, c}};
}
TPassCase Rand(TShredMethod m, int32_t pass)
{
    return {m, pass, ekRandom};
}
TPassCase NoData(TShredMethod m, int32_t pass)
{
    return {m, pass, ekNoData};
}

// Passes are numbered from 1; pass 0, negative passes, passes past a method's last and a method
// value past the seven named all count as passes without data.
std::vector<TPassCase> AllPassCases()
{
    std::vector<TPassCase> cases = {
        Byte(smZeros, 1, 0x00), Byte(smZeros, 9, 0x00), Byte(smOnes, 1, 0xFF), Byte(smOnes, 4, 0xFF),
        Rand(smPseudorandom, 1), Rand(smPseudorandom, 2),
        Byte(smRCMP, 1, 0x00), Byte(smRCMP, 2, 0xFF), {smRCMP, 3, ekMarker},
        Byte(smUSDOD_E, 1, 0x00), Byte(smUSDOD_E, 2, 0xFF), Rand(smUSDOD_E, 3),
        Byte(smUSDOD_ECE, 1, 0x00), Byte(smUSDOD_ECE, 2, 0xFF), Rand(smUSDOD_ECE, 3), Byte(smUSDOD_ECE, 4, 0x7F),
        Byte(smUSDOD_ECE, 5, 0x00), Byte(smUSDOD_ECE, 6, 0xFF), Rand(smUSDOD_ECE, 7),
        // passes the table has no data for
        NoData(smZeros, 0), NoData(smPseudorandom, -1), NoData(smRCMP, 4), NoData(smUSDOD_ECE, 8),
        NoData(smGutmann, 0), NoData(smGutmann, 36), NoData(static_cast<TShredMethod>(7), 1),
    };
    // Gutmann: four random passes, the 27 patterns in published order, four random passes.
    for (int32_t pass = 1; pass <= 4; ++pass)
        cases.push_back(Rand(smGutmann, pass));
    // Gutmann passes 5 to 31, each with its three-byte pattern.
    const std::vector<TPassCase> patterns = {
        Pattern(5, 0x55, 0x55, 0x55), Pattern(6, 0xAA, 0xAA, 0xAA), Pattern(7, 0x92, 0x49, 0x24),
        Pattern(8, 0x49, 0x24, 0x92), Pattern(9, 0x24, 0x92, 0x49), Pattern(10, 0x00, 0x00, 0x00),
        Pattern(11, 0x11, 0x11, 0x11), Pattern(12, 0x22, 0x22, 0x22), Pattern(13, 0x33, 0x33, 0x33),
        Pattern(14, 0x44, 0x44, 0x44), Pattern(15, 0x55, 0x55, 0x55), Pattern(16, 0x66, 0x66, 0x66),
        Pattern(17, 0x77, 0x77, 0x77), Pattern(18, 0x88, 0x88, 0x88), Pattern(19, 0x99, 0x99, 0x99),
        Pattern(20, 0xAA, 0xAA, 0xAA), Pattern(21, 0xBB, 0xBB, 0xBB), Pattern(22, 0xCC, 0xCC, 0xCC),
        Pattern(23, 0xDD, 0xDD, 0xDD), Pattern(24, 0xEE, 0xEE, 0xEE), Pattern(25, 0xFF, 0xFF, 0xFF),
        Pattern(26, 0x92, 0x49, 0x24), Pattern(27, 0x49, 0x24, 0x92), Pattern(28, 0x24, 0x92, 0x49),
        Pattern(29, 0x6D, 0xB6, 0xDB), Pattern(30, 0xB6, 0xDB, 0x6D), Pattern(31, 0xDB, 0x6D, 0xB6),
    };
    cases.insert(cases.end(), patterns.begin(), patterns.end());
    // Passes 32 to 35 bring Gutmann to the 35 passes TotalPasses reports.
    for (int32_t pass = 32; pass <= 35; ++pass)
        cases.push_back(Rand(smGutmann, pass));
    return cases;
}

class PassBytes : public ::testing::TestWithParam<TPassCase> {};

TEST_P(PassBytes, FillEveryByteOfTheBlock)
{
    const auto& c = GetParam();
    // Not a multiple of 3 or 18, so a pattern's phase shows at the end.
    constexpr size_t kBytes = 65536 + 1;
    TScopedEnv numbers("LC_ALL", "C"); // the marker's separator
    TShredder shredder;
    shredder.IntMethod = c.Method;
    TShredBlock block(kBytes, kGarbage);
    // The seed is reset before the call so that a random pass can be matched against DrawBytes
    // from the same seed.
    ResetRandomSeedForTests();
    const bool ok = shredder.GenerateOverwriteData(c.Pass, block);
    // No pass may change the block's length.
    ASSERT_EQ(block.size(), kBytes);

    switch (c.Kind) {
    case ekNoData:
        EXPECT_FALSE(ok);
        // A pass without data must report failure and leave the block as it was.
        EXPECT_EQ(BytesOf(block), std::vector<uint8_t>(kBytes, kGarbage)) << "a pass without data wrote";
        return;
    case ekByte:
    case ekPattern:
        ASSERT_TRUE(ok);
        for (size_t i = 0; i < kBytes; ++i)
            ASSERT_EQ(block[i], c.Pattern[i % 3]) << "byte " << i;
        return;
    case ekRandom: {
        ASSERT_TRUE(ok);
        ResetRandomSeedForTests();
        EXPECT_EQ(BytesOf(block), DrawBytes(kBytes));
        return;
    }
    case ekMarker: {
        ASSERT_TRUE(ok);
        // The marker is 18 characters long and repeats every 18 bytes; 65537 bytes end partway
        // through a copy.
        EXPECT_EQ(std::string(block.begin(), block.begin() + 5), "1.402") << "with LC_ALL=C the point";
        for (size_t i = 18; i < kBytes; ++i)
            ASSERT_EQ(block[i], block[i % 18]) << "byte " << i;
        return;
    }
    }
}

// gtest parameter names may hold only letters, digits and underscores, so a negative pass becomes
// "Minus": smPseudorandom pass -1 gives "Pseudorandom_passMinus1".
std::string PassCaseName(const ::testing::TestParamInfo<TPassCase>& info)
{
    static const char* const kNames[] = {"Zeros", "Ones", "Pseudorandom", "RCMP", "DoD_E", "DoD_ECE", "Gutmann"};
    const auto method = static_cast<size_t>(info.param.Method);
    // A method value past the table, such as 7, is named "NoMethod".
    const std::string name = method < std::size(kNames) ? kNames[method] : "NoMethod";
    const int32_t pass = info.param.Pass;
    return name + "_pass" + (pass < 0 ? "Minus" + std::to_string(-pass) : std::to_string(pass));
}

INSTANTIATE_TEST_SUITE_P(EveryMethod, PassBytes, ::testing::ValuesIn(AllPassCases()), PassCaseName);

TEST(PassBytes, PseudorandomPassOfANewShredderGivesTheFirstEightValues)
{
    ResetRandomSeedForTests();
    TShredder shredder; // smPseudorandom, one pass
    ASSERT_EQ(shredder.TotalPasses(), 1);
    TShredBlock block(1048576, kGarbage);
    ASSERT_TRUE(shredder.GenerateOverwriteData(1, block));
    // Each byte, widened to int32, must equal one Random(256) draw from seed zero.
    EXPECT_EQ(std::vector<int32_t>(block.begin(), block.begin() + 8), kFirstEight);
    // The block is drawn afresh: a second pass continues the sequence.
    const auto first = BytesOf(block);
    // The second call draws from the seed the first one advanced, so its bytes differ.
    ASSERT_TRUE(shredder.GenerateOverwriteData(1, block));
    EXPECT_NE(BytesOf(block), first);
}

TEST(PassBytes, GutmannPhaseRestartsAtEveryBlock)
{
    // 1 MiB is not a multiple of 3: the block ends on pattern byte 0, and the
    // next block starts on pattern byte 0 again.
    TShredder shredder;
    shredder.IntMethod = smGutmann;
    TShredBlock block(1048576, kGarbage);
    // Pass 7 is the first Gutmann pass with three distinct pattern bytes, so its phase can be
    // seen.
    ASSERT_TRUE(shredder.GenerateOverwriteData(7, block));
    EXPECT_EQ(block[0], 0x92);
    // 1048576 = 3 * 349525 + 1, so index 1048574 has i % 3 = 2 and the last index, 1048575, has i
    // % 3 = 0.
    EXPECT_EQ(block[1048574], 0x24);
    EXPECT_EQ(block[1048575], 0x92);
    const auto first = BytesOf(block);
    std::fill(block.begin(), block.end(), kGarbage);
    // Identical bytes after refilling show that the phase restarts at each block instead of
    // continuing from where the previous block ended.
    ASSERT_TRUE(shredder.GenerateOverwriteData(7, block));
    EXPECT_EQ(BytesOf(block), first);
}

TEST(PassBytes, EmptyBlockStaysEmpty)
{
    TShredder shredder;
    // Every method must accept an empty block and succeed without growing it.
    for (int m = 0; m < kShredMethodCount; ++m) {
        shredder.IntMethod = static_cast<TShredMethod>(m);
        TShredBlock block;
        EXPECT_TRUE(shredder.GenerateOverwriteData(3, block)) << MethodTitle(shredder.IntMethod);
        EXPECT_TRUE(block.empty());
    }
}

TEST(PassBytes, BlockIsPageAlignedForDirectWrites)
{
    // 4097 is not a multiple of the page size, and growing to 3 MiB must keep the alignment.
    TShredBlock block(4097);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(block.data()) % 4096, 0u);
    block.resize(3 * 1048576);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(block.data()) % 4096, 0u);
    EXPECT_EQ(block.back(), 0) << "bytes added by a length change are zero";
}

std::tm LocalTime(int year, int month, int day, int hour, int minute, int second)
{
    // The fields are not normalised; tm_year counts from 1900, tm_mon from 0, and the remaining
    // fields stay zero.
    std::tm t{};
    t.tm_year = year - 1900;
    t.tm_mon = month - 1;
    t.tm_mday = day;
    t.tm_hour = hour;
    t.tm_min = minute;
    t.tm_sec = second;
    return t;
}

TEST(RcmpMarker, EighteenCharactersWithTheGivenSeparator)
{
    struct TCase {
        std::tm Time;
        std::string Separator, Expected;
    } cases[] = {
        {LocalTime(2024, 3, 5, 14, 7, 9), ".", "1.4020240305140709"},
        {LocalTime(2024, 3, 5, 14, 7, 9), ",", "1,4020240305140709"},
        {LocalTime(2000, 1, 1, 0, 0, 0), ".", "1.4020000101000000"},
        {LocalTime(1999, 12, 31, 23, 59, 59), ",", "1,4019991231235959"},
    };
    for (const auto& c : cases) {
        // The cases show the layout: "1", the separator, "40", then the fourteen digits of year,
        // month, day, hour, minute and second, each zero-padded.
        EXPECT_EQ(RcmpMarkerText(c.Time, c.Separator), c.Expected);
        EXPECT_EQ(c.Expected.size(), 18u);
    }
}

// The marker of the current second in the user's locale, checked against the
// clock read around it.
void ExpectMarkerOfNow(char separator)
{
    const std::time_t before = std::time(nullptr);
    TShredder shredder;
    shredder.IntMethod = smRCMP;
    TShredBlock block(40, kGarbage);
    ASSERT_TRUE(shredder.GenerateOverwriteData(3, block));
    const std::time_t after = std::time(nullptr);
    const std::string marker(block.begin(), block.begin() + 18);

    bool matched = false;
    // The clock may tick during the fill, so any second between the two readings may match.
    for (std::time_t t = before; t <= after; ++t) {
        std::tm local{};
        localtime_r(&t, &local);
        matched = matched || marker == RcmpMarkerText(local, std::string(1, separator));
    }
    EXPECT_TRUE(matched) << marker;
    // A 40-byte block holds two whole markers followed by the first 4 characters of a third.
    EXPECT_EQ(std::string(block.begin() + 18, block.begin() + 36), marker);
    EXPECT_EQ(std::string(block.begin() + 36, block.end()), marker.substr(0, 4));
}

TEST(RcmpMarker, UsesTheUsersDecimalSeparatorAndTheTimeOfTheFill)
{
    {
        // Scoped so that LC_ALL is restored before the German locale is set for LC_NUMERIC.
        TScopedEnv all("LC_ALL", "C");
        ExpectMarkerOfNow('.');
    }
    // Placed after the C locale part, so that part still runs when the German locale cannot be
    // built.
    ERASE_REQUIRE_GERMAN_LOCALE();
    TGermanUserLocale german("LC_NUMERIC");
    ExpectMarkerOfNow(',');
}

TEST(TotalPasses, FixedMethodsIgnoreIntPassesOthersTakeIt)
{
    // Zero and a negative setting show that variable-pass methods return IntPasses unchanged,
    // without clamping it.
    const std::vector<int32_t> settings = {1, 0, -1, 5};
    struct TCase {
        TShredMethod Method;
        std::vector<int32_t> Expected; // for each of settings
    } cases[] = {
        {smZeros, {1, 0, -1, 5}},     {smOnes, {1, 0, -1, 5}},      {smPseudorandom, {1, 0, -1, 5}},
        {smRCMP, {3, 3, 3, 3}},       {smUSDOD_E, {3, 3, 3, 3}},    {smUSDOD_ECE, {7, 7, 7, 7}},
        {smGutmann, {35, 35, 35, 35}},
    };
    TShredder shredder;
    for (const auto& c : cases)
        for (size_t i = 0; i < settings.size(); ++i) {
            shredder.IntMethod = c.Method;
            shredder.IntPasses = settings[i];
            EXPECT_EQ(shredder.TotalPasses(), c.Expected[i]) << MethodTitle(c.Method) << " " << settings[i];
        }
    // -1 marks the methods whose count comes from IntPasses; the others have fixed counts.
    EXPECT_EQ(MethodPassCounts, (std::array<int32_t, 7>{-1, -1, -1, 3, 3, 7, 35}));
}

TEST(OverwriteDataHandler, ReplacesTheMethodAndReportsItsResult)
{
    struct TCase {
        const char* Name;
        bool SetFailed;
        bool Resize;
        bool Expected;
    } cases[] = {
        {"fills and leaves generatedOK alone", false, false, true},
        {"sets generatedOK false", true, false, false},
        {"changes the block's length", false, true, false},
    };
    for (const auto& c : cases) {
        TShredder shredder;
        shredder.IntMethod = smZeros; // must not be consulted
        int calls = 0;
        shredder.OnOverwriteDataReq = [&](TShredder& sender, int32_t passNumber, uint32_t bytesRequired,
                                          bool& generatedOK, TShredBlock& outputBlock) {
            ++calls;
            EXPECT_EQ(&sender, &shredder);
            EXPECT_EQ(passNumber, 2);
            EXPECT_EQ(bytesRequired, 1000u);
            EXPECT_TRUE(generatedOK) << "true on entry";
            std::fill(outputBlock.begin(), outputBlock.end(), 0xAB);
            if (c.SetFailed)
                generatedOK = false;
            // Shrinking the block makes the call fail even while generatedOK stays true.
            if (c.Resize)
                outputBlock.resize(10);
        };
        TShredBlock block(1000, kGarbage);
        EXPECT_EQ(shredder.GenerateOverwriteData(2, block), c.Expected) << c.Name;
        EXPECT_EQ(calls, 1) << c.Name;
        // The contents are checked only on success; after a failure the block's state is not
        // asserted.
        if (c.Expected) {
            EXPECT_EQ(BytesOf(block), std::vector<uint8_t>(1000, 0xAB)) << c.Name;
        }
    }
}

TEST(MethodTitles, SevenTitlesInOrderAndBack)
{
    const std::vector<std::string> titles = {"Zeros", "Ones", "Pseudorandom data", "RCMP (DSX)",
                                             "US DoD 5220.22-M (E)", "US DoD 5220.22-M (ECE)", "Gutmann (35 pass)"};
    ASSERT_EQ(titles.size(), static_cast<size_t>(kShredMethodCount));
    for (int m = 0; m < kShredMethodCount; ++m) {
        EXPECT_EQ(MethodTitle(static_cast<TShredMethod>(m)), titles[m]);
        EXPECT_EQ(MethodOfTitle(titles[m]), static_cast<TShredMethod>(m));
    }
    // One past the last method gives an empty title.
    EXPECT_EQ(MethodTitle(static_cast<TShredMethod>(kShredMethodCount)), "");
    // Title lookup is exact, so a lowercase title does not match.
    EXPECT_EQ(MethodOfTitle("zeros"), std::nullopt);
    EXPECT_EQ(MethodOfTitle(""), std::nullopt);
}

TEST(ShredderSettings, StartAtTheirDefaults)
{
    const TShredder s;
    EXPECT_TRUE(s.FileDirUseInt);
    EXPECT_TRUE(s.FreeUseInt);
    EXPECT_EQ(s.ExtFileExe, "");
    EXPECT_EQ(s.ExtDirExe, "");
    EXPECT_EQ(s.ExtFreeSpaceExe, "");
    EXPECT_FALSE(s.ExtShredFilesThenDir);
    EXPECT_EQ(s.IntSegmentOffset, 0u);
    EXPECT_EQ(s.IntSegmentLength, 1048576u);
    EXPECT_EQ(s.IntMethod, smPseudorandom);
    EXPECT_EQ(s.IntPasses, 1);
    EXPECT_FALSE(s.OnOverwriteDataReq);
    EXPECT_FALSE(s.OnStartingFileOverwritePass);
    EXPECT_FALSE(s.OnCheckForUserCancel);
    EXPECT_EQ(s.IntFreeSpcFileSize, 52428800);
    EXPECT_TRUE(s.IntFreeSpcSmartFileSize);
    EXPECT_EQ(s.IntFreeSpcFileCreationBlkSize, 1048576);
    EXPECT_EQ(s.IntFileBufferSize, 1048576);
    // Pins the outcome values and their one-byte size.
    EXPECT_EQ(static_cast<int>(soSuccess), 1);
    EXPECT_EQ(static_cast<int>(soCancelled), 254);
    EXPECT_EQ(static_cast<int>(soFailed), 255);
    EXPECT_EQ(sizeof(TShredOutcome), 1u);
}

} // namespace
