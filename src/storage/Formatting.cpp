/*
 * Formats byte counts with units and fills numbered placeholders. FormatWithUnits and its unsigned
 * twin split a value into sign and magnitude, and PickUnit chooses the unit. TruncateExtended then
 * cuts the quotient and FixedText prints it, and the unit name is appended last.
 */
#include "storage/Formatting.h"

#include <charconv>
#include <cmath>
#include <cstdio>

namespace {

// Extended precision keeps every 64-bit byte count exact.
long double TruncateExtended(int decimals, long double x)
{
    // decimals may be negative when called through TruncateToDecimals; the scale is then a
    // fraction, so -1 turns 157 into 150 (15.7 cut to 15, then divided by 0.1).
    const long double scale = std::pow(10.0L, decimals);
    return std::trunc(x * scale) / scale;
}

std::string FixedText(long double x, int decimals)
{
    // to_chars ignores the process locale, so the separator stays ".".
    char text[128];
    const auto result = std::to_chars(std::begin(text), std::end(text), x, std::chars_format::fixed, decimals);
    // A value too long for the buffer gives an empty text, not a partial one.
    if (result.ec != std::errc())
        return {};
    return std::string(text, result.ptr);
}

// The index of the unit a magnitude is shown in, and that unit's size.
size_t PickUnit(uint64_t magnitude, size_t unitCount, int32_t base, uint64_t& unitSize)
{
    size_t index = 0;
    unitSize = 1;
    if (base < 2)
        return index; // no sensible scale: stay with the first unit
    // The product is taken in 128 bits so that unitSize cannot wrap for a magnitude near 2^64. For
    // 7.5 GiB at base 1024 the size climbs 1, 1024, 2^20, 2^30 and stops before 2^40, giving index
    // 3.
    while (index + 1 < unitCount &&
           static_cast<unsigned __int128>(unitSize) * static_cast<unsigned>(base) <= magnitude) {
        ++index;
        unitSize *= static_cast<unsigned>(base);
    }
    return index;
}

std::string FormatScaled(bool negative, uint64_t magnitude, const std::vector<std::string>& units, int32_t base,
                         int decimals)
{
    uint64_t unitSize = 1;
    const size_t index = PickUnit(magnitude, units.size(), base, unitSize);
    // The first unit shows whole numbers only, so 1023 at base 1024 reads "1023 bytes" whatever
    // decimals asks for.
    if (index == 0 || decimals < 0)
        decimals = 0;
    long double x = static_cast<long double>(magnitude) / static_cast<long double>(unitSize);
    if (negative)
        x = -x;
    std::string text = FixedText(TruncateExtended(decimals, x), decimals);
    // With an empty unit list the index stays 0 and the number stands alone.
    if (!units.empty())
        text += " " + units[index];
    return text;
}

} // namespace

double TruncateToDecimals(int decimals, double x)
{
    return static_cast<double>(TruncateExtended(decimals, x));
}

std::string FormatWithUnits(int64_t value, const std::vector<std::string>& units, int32_t base, int decimals)
{
    // The magnitude of INT64_MIN does not fit in int64_t; it does in uint64_t.
    const uint64_t magnitude = value < 0 ? 0 - static_cast<uint64_t>(value) : static_cast<uint64_t>(value);
    return FormatScaled(value < 0, magnitude, units, base, decimals);
}

std::string FormatWithUnitsUnsigned(uint64_t value, const std::vector<std::string>& units, int32_t base,
                                    int decimals)
{
    return FormatScaled(false, value, units, base, decimals);
}

std::string Int64ToText(int64_t value)
{
    return std::to_string(value);
}

std::string UInt64ToText(uint64_t value)
{
    return std::to_string(value);
}

std::string SubstituteParams(const std::string& message, const std::vector<TParamValue>& values)
{
    std::string text;
    text.reserve(message.size());
    size_t i = 0;
    while (i < message.size()) {
        bool replaced = false;
        if (message[i] == '%') {
            // Counting down tries the highest number first. With no values the loop never runs and
            // the message is copied unchanged.
            for (size_t k = values.size(); k >= 1; --k) {
                const std::string placeholder = "%" + std::to_string(k);
                if (message.compare(i, placeholder.size(), placeholder) == 0) {
                    text += values[k - 1].Text();
                    i += placeholder.size();
                    replaced = true;
                    break;
                }
            }
        }
        if (!replaced)
            text += message[i++];
    }
    return text;
}
