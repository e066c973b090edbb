#pragma once
// The overwrite methods: their titles, how many passes each makes and the
// bytes every pass writes. The shredder asks for a block of a pass and writes
// it over its target; the erase dialog lists the titles.
#include "platform/AlignedBuffer.h"

#include <array>
#include <cstdint>
#include <ctime>
#include <optional>
#include <string>
#include <vector>

enum TShredMethod {
    smZeros,
    smOnes,
    smPseudorandom,
    smRCMP,
    smUSDOD_E,
    smUSDOD_ECE,
    smGutmann,
};
constexpr int kShredMethodCount = 7;

// Passes of each method by ordinal; -1: the shredder's IntPasses.
inline constexpr std::array<int32_t, kShredMethodCount> MethodPassCounts{-1, -1, -1, 3, 3, 7, 35};

// The passes a method makes whatever the user asks (3, 3, 7 or 35); nullopt
// for Zeros, Ones and Pseudorandom data, whose count is the user's.
std::optional<int32_t> FixedPassCount(TShredMethod method);

// "Zeros", "Ones", "Pseudorandom data", "RCMP (DSX)", "US DoD 5220.22-M (E)",
// "US DoD 5220.22-M (ECE)", "Gutmann (35 pass)"; empty for no method.
std::string MethodTitle(TShredMethod method);
// The method whose title is exactly title.
std::optional<TShredMethod> MethodOfTitle(const std::string& title);

// One block of overwrite data. Its page-aligned bytes go to direct I/O as
// they are; growing it adds zero bytes.
using TShredBlock = std::vector<uint8_t, platform::TPageAlignedAllocator<uint8_t>>;

// Fills every byte of the block with the data of a pass (1-based) of a
// method, leaving its length alone. False, with the block untouched, for a
// pass that has no data: below 1, or beyond the last pass of a fixed method
// (the short DoD sequence shares the seven of the long one).
bool FillPassData(TShredMethod method, int32_t passNumber, TShredBlock& block);

// The 18-character marker of the third RCMP pass: 1.4 with two decimals and
// the decimal separator given, then the date and time as yyyymmddhhnnss, so
// 1.4020240305140709 at 14:07:09 on 5 March 2024.
std::string RcmpMarkerText(const std::tm& local, const std::string& decimalSeparator);
// The marker of this second of local time, with the user's decimal separator.
std::string RcmpMarkerText();
