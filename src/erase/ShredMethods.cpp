/*
 * Produces the overwrite data for each pass of each erase method, and maps methods to their titles
 * and fixed pass counts. FillPassData picks a method's pass generator, which fills a whole block
 * with one byte, random data, a repeating pattern or a time-stamped marker text. Each generator
 * returns false for a pass number outside its method's sequence and leaves the block untouched
 * then. The titles and pass counts are indexed by the method's value, so both tables must follow
 * the order of TShredMethod.
 */
#include "erase/ShredMethods.h"

#include "erase/Random.h"
#include "platform/Translation.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace {

// The method titles in English, in the order of TShredMethod; shown translated.
constexpr std::array<const char*, kShredMethodCount> kMethodTitles{
    TrNoop("Zeros"),
    TrNoop("Ones"),
    TrNoop("Pseudorandom data"),
    TrNoop("RCMP (DSX)"),
    TrNoop("US DoD 5220.22-M (E)"),
    TrNoop("US DoD 5220.22-M (ECE)"),
    TrNoop("Gutmann (35 pass)"),
};

// Passes 5 to 31 of Gutmann's published sequence, in its order.
constexpr uint8_t kGutmannPatterns[27][3] = {
    {0x55, 0x55, 0x55}, {0xAA, 0xAA, 0xAA}, {0x92, 0x49, 0x24}, {0x49, 0x24, 0x92}, {0x24, 0x92, 0x49},
    {0x00, 0x00, 0x00}, {0x11, 0x11, 0x11}, {0x22, 0x22, 0x22}, {0x33, 0x33, 0x33}, {0x44, 0x44, 0x44},
    {0x55, 0x55, 0x55}, {0x66, 0x66, 0x66}, {0x77, 0x77, 0x77}, {0x88, 0x88, 0x88}, {0x99, 0x99, 0x99},
    {0xAA, 0xAA, 0xAA}, {0xBB, 0xBB, 0xBB}, {0xCC, 0xCC, 0xCC}, {0xDD, 0xDD, 0xDD}, {0xEE, 0xEE, 0xEE},
    {0xFF, 0xFF, 0xFF}, {0x92, 0x49, 0x24}, {0x49, 0x24, 0x92}, {0x24, 0x92, 0x49}, {0x6D, 0xB6, 0xDB},
    {0xB6, 0xDB, 0x6D}, {0xDB, 0x6D, 0xB6},
};
constexpr int32_t kFirstGutmannPattern = 5;
constexpr int32_t kLastGutmannPattern = 31;

// Byte i of the block is pattern[i mod length], counted from the block's
// start. The pattern is first laid out as a tile of a few KiB, which is then
// copied along the block, so every byte is written once.
void FillRepeating(uint8_t* data, size_t count, const uint8_t* pattern, size_t length)
{
    if (length == 1) {
        std::memset(data, pattern[0], count);
        return;
    }
    uint8_t tile[4096];
    // Rounding the tile down to a whole number of patterns makes every copy start at a multiple of
    // the length, so the pattern runs on unbroken from tile to tile; for a 3-byte pattern the tile
    // is 4095 bytes.
    const size_t tileBytes = sizeof(tile) / length * length;
    for (size_t i = 0; i < tileBytes; ++i)
        tile[i] = pattern[i % length];
    for (size_t done = 0; done < count;) {
        // The last copy is cut short, so a block of any size is filled exactly, and an empty one
        // is not written at all.
        const size_t chunk = std::min(tileBytes, count - done);
        std::memcpy(data + done, tile, chunk);
        done += chunk;
    }
}

void FillByte(TShredBlock& block, uint8_t value)
{
    std::memset(block.data(), value, block.size());
}

void FillRandom(TShredBlock& block)
{
    RandomFill(block.data(), block.size());
}

void FillMarker(TShredBlock& block)
{
    // The marker is made anew on each call, so each pass and block gets the current time.
    const std::string marker = RcmpMarkerText();
    FillRepeating(block.data(), block.size(), reinterpret_cast<const uint8_t*>(marker.data()), marker.size());
}

// The DoD sequences: 0x00, 0xFF, random, 0x7F, 0x00, 0xFF, random. The short
// form makes only the first three passes.
bool FillDoD(int32_t passNumber, TShredBlock& block)
{
    switch (passNumber) {
    case 1:
    case 5:
        FillByte(block, 0x00);
        return true;
    case 2:
    case 6:
        FillByte(block, 0xFF);
        return true;
    case 3:
    case 7:
        FillRandom(block);
        return true;
    case 4:
        FillByte(block, 0x7F);
        return true;
    default:
        return false;
    }
}

bool FillRcmp(int32_t passNumber, TShredBlock& block)
{
    switch (passNumber) {
    case 1:
        FillByte(block, 0x00);
        return true;
    case 2:
        FillByte(block, 0xFF);
        return true;
    case 3:
        FillMarker(block);
        return true;
    default:
        return false;
    }
}

bool FillGutmann(int32_t passNumber, TShredBlock& block)
{
    // Passes above the method's count have no data; the caller learns this from false.
    if (passNumber < 1 || passNumber > MethodPassCounts[smGutmann])
        return false;
    // Passes before and after the patterned range get random data.
    if (passNumber < kFirstGutmannPattern || passNumber > kLastGutmannPattern) {
        FillRandom(block);
        return true;
    }
    // Pass 5 takes row 0 and pass 31 takes row 26 of the table.
    FillRepeating(block.data(), block.size(), kGutmannPatterns[passNumber - kFirstGutmannPattern], 3);
    return true;
}

} // namespace

std::string MethodTitle(TShredMethod method)
{
    const auto index = static_cast<size_t>(method);
    // An index past the table gives an empty title rather than reading out of range.
    return index < kMethodTitles.size() ? Tr(kMethodTitles[index]) : "";
}

std::optional<TShredMethod> MethodOfTitle(const std::string& title)
{
    // The first title that matches wins.
    for (size_t i = 0; i < kMethodTitles.size(); ++i)
        // The English title names a method in every language (scripts keep working).
        if (title == kMethodTitles[i] || title == Tr(kMethodTitles[i]))
            return static_cast<TShredMethod>(i);
    return std::nullopt;
}

std::optional<int32_t> FixedPassCount(TShredMethod method)
{
    const auto index = static_cast<size_t>(method);
    // A negative count means the method has no fixed number of passes.
    if (index < MethodPassCounts.size() && MethodPassCounts[index] >= 0)
        return MethodPassCounts[index];
    return std::nullopt;
}

bool FillPassData(TShredMethod method, int32_t passNumber, TShredBlock& block)
{
    // Zeros, ones and pseudorandom data ignore the pass number, so any pass from 1 upward is
    // accepted for them.
    if (passNumber < 1)
        return false;
    switch (method) {
    case smZeros:
        FillByte(block, 0x00);
        return true;
    case smOnes:
        FillByte(block, 0xFF);
        return true;
    case smPseudorandom:
        FillRandom(block);
        return true;
    case smRCMP:
        return FillRcmp(passNumber, block);
    case smUSDOD_E:
    case smUSDOD_ECE:
        return FillDoD(passNumber, block);
    case smGutmann:
        return FillGutmann(passNumber, block);
    }
    return false;
}

std::string RcmpMarkerText(const std::tm& local, const std::string& decimalSeparator)
{
    char text[64];
    // The text is four fixed characters followed by the zero-padded year, month, day, hour, minute
    // and second.
    std::snprintf(text, sizeof(text), "1.40%.4d%.2d%.2d%.2d%.2d%.2d", local.tm_year + 1900, local.tm_mon + 1,
                  local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec);
    std::string marker = text;
    // The dot at index 1 becomes the user's decimal separator, so with "," the marker begins
    // "1,40".
    return marker.replace(1, 1, decimalSeparator);
}

std::string RcmpMarkerText()
{
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    // localtime_r fills the caller's struct, so concurrent calls don't share the static result of
    // localtime.
    localtime_r(&now, &local);
    return RcmpMarkerText(local, platform::UserDecimalSeparator());
}
