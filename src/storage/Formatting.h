#pragma once
// Numbers as the user reads them: byte counts with a unit ("7 GB"), 64-bit
// integers in decimal, and messages with numbered placeholders. These hold no
// state and raise no errors.
#include <concepts>
#include <cstdint>
#include <string>
#include <vector>

// x cut toward zero to the given number of decimals: 7.99 gives 7 at 0
// decimals, -1.5 gives -1.
double TruncateToDecimals(int decimals, double x);

// The value in the largest unit it fills at least once, cut (never rounded)
// to the given decimals, then a blank and the unit name: 7.5 GiB with
// {"bytes", "KB", "MB", "GB", "TB"}, base 1024 and 0 decimals gives "7 GB".
// The last unit takes every larger value; values below one base are whole
// numbers. A negative value keeps its sign. The decimal separator is ".".
std::string FormatWithUnits(int64_t value, const std::vector<std::string>& units, int32_t base, int decimals);
std::string FormatWithUnitsUnsigned(uint64_t value, const std::vector<std::string>& units, int32_t base,
                                    int decimals);

std::string Int64ToText(int64_t value);
std::string UInt64ToText(uint64_t value);

// One value for SubstituteParams: a text, or an integer shown in decimal.
class TParamValue {
public:
    TParamValue(std::string text) : FText(std::move(text)) {}
    TParamValue(const char* text) : FText(text ? text : "") {}
    TParamValue(char letter) : FText(1, letter) {}
    template <std::integral T>
        requires(!std::same_as<T, char> && !std::same_as<T, bool>)
    TParamValue(T number) : FText(std::to_string(number))
    {
    }
    const std::string& Text() const { return FText; }

private:
    std::string FText;
};

// Replaces %1, %2, ... in the message by the values, the highest number
// first where two could match ("%12" is value 12, not value 1 and a "2").
// Placeholders without a value stay as they are; the values' own text is
// never searched for placeholders.
std::string SubstituteParams(const std::string& message, const std::vector<TParamValue>& values);
