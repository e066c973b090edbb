/*
 * Turns the speed tracks of a capacity test into report text. The sustained write is the slowest
 * whole slice after the first. SpeedClassLine checks that speed against the SD class table family
 * by family and names the highest class met and the lowest missed. SpeedSamplesCsv lists each
 * slice's offset, length, write speed and read speed. DecimalText formats every number with '.'
 * whatever the locale, and only SpeedClassLine swaps in the user's separator.
 */
#include "verify/CardSpeed.h"

#include "platform/Translation.h"
#include "storage/Formatting.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>

const std::vector<TSpeedClass>& SpeedClasses()
{
    // Within each family the entries rise in MinWriteMBps, and SpeedClassLine relies on that
    // order: the last one met is the highest met, and the first one missed is the lowest missed.
    static const std::vector<TSpeedClass> classes{
        {"Class 2", 2, 0}, {"Class 4", 4, 0}, {"Class 6", 6, 0}, {"Class 10", 10, 0},
        {"U1", 10, 1},     {"U3", 30, 1},
        {"V6", 6, 2},      {"V10", 10, 2},    {"V30", 30, 2},    {"V60", 60, 2},    {"V90", 90, 2},
    };
    return classes;
}

std::optional<double> SustainedWriteMBps(const TSpeedTrack& write)
{
    const auto& slices = write.Slices();
    std::optional<double> slowest;
    // Starts at index 1 to skip the first slice, unless there is only that one. Example: whole
    // slices of 40, 12 and 15 MB/s give 12. A slice that is not whole never counts.
    for (size_t i = slices.size() > 1 ? 1 : 0; i < slices.size(); ++i)
        if (slices[i].Whole() && (!slowest || slices[i].MBps() < *slowest))
            slowest = slices[i].MBps();
    return slowest;
}

std::string DecimalText(double value, int decimals, bool truncate)
{
    if (truncate) {
        const double scale = std::pow(10.0, decimals);
        // A hair over, so 12.4 stored as 12.39999... still reads 12.4.
        value = std::trunc(value * scale + (value >= 0 ? 1e-9 : -1e-9)) / scale;
    }
    std::array<char, 64> text{};
    // std::to_chars does not use the locale, so the decimal mark is always '.'.
    const auto end = std::to_chars(text.data(), text.data() + text.size(), value, std::chars_format::fixed, decimals);
    return std::string(text.data(), end.ptr);
}

namespace {

// "A", "A and B", "A, B and C" (or with "or").
std::string ListText(const std::vector<std::string_view>& names, const char* last)
{
    std::string text;
    for (size_t i = 0; i < names.size(); ++i) {
        // Example: {"A", "B", "C"} with "or" gives "A, B or C". One name gets no separator, and no
        // names give an empty string.
        if (i > 0)
            text += i + 1 == names.size() ? std::string(" ") + last + " " : ", ";
        text += names[i];
    }
    return text;
}

} // namespace

std::string SpeedClassLine(double sustainedMBps)
{
    std::vector<std::string_view> met;
    std::vector<std::string_view> missed;
    // Families 0 to 2, as in TSpeedClass::Family.
    for (int family = 0; family < 3; ++family) {
        const TSpeedClass* highestMet = nullptr;
        const TSpeedClass* lowestMissed = nullptr;
        for (const auto& speedClass : SpeedClasses()) {
            if (speedClass.Family != family)
                continue;
            // Example at 12.4 MB/s: family 0 meets every class up to Class 10 and misses none.
            // Family 1 meets U1 and first misses U3. Family 2 meets V6 and V10 and first misses
            // V30. That gives "meets Class 10, U1 and V10, not U3 or V30".
            if (sustainedMBps >= speedClass.MinWriteMBps)
                highestMet = &speedClass;
            else if (!lowestMissed)
                lowestMissed = &speedClass;
        }
        if (highestMet)
            met.push_back(highestMet->Name);
        if (lowestMissed)
            missed.push_back(lowestMissed->Name);
    }
    std::string verdict =
        met.empty() ? std::string(Tr("meets no speed class")) : SubstituteParams(Tr("meets %1"), {ListText(met, Tr("and"))});
    if (!missed.empty())
        verdict += SubstituteParams(Tr(", not %1"), {ListText(missed, Tr("or"))});
    std::string number = DecimalText(sustainedMBps, 1, true);
    // Shown to the user: the separator of the user's numbers.
    number.replace(number.find('.'), 1, platform::UserDecimalSeparator());
    return SubstituteParams(Tr("Sustained write %1 MB/s (minimum over the card): %2"), {number, verdict});
}

std::string SpeedSamplesCsv(const TCardSpeed& speed)
{
    // Both tracks cover the same volume; a stage that did not run leaves its
    // track without slices.
    const TSpeedTrack& layout = speed.Write.Slices().empty() ? speed.Read : speed.Write;
    // Empty text for an index past a track's slices or for a slice that was not measured, so a
    // stage that did not run leaves its column blank.
    const auto speedText = [](const TSpeedTrack& track, size_t i) {
        return i < track.Slices().size() && track.Slices()[i].Measured() ? DecimalText(track.Slices()[i].MBps(), 3)
                                                                        : std::string();
    };
    std::string csv = "offset_bytes,length_bytes,write_MBps,read_MBps\n";
    for (size_t i = 0; i < layout.Slices().size(); ++i) {
        const TSpeedSlice& slice = layout.Slices()[i];
        csv += std::to_string(slice.OffsetBytes) + "," + std::to_string(slice.LengthBytes) + "," +
               speedText(speed.Write, i) + "," + speedText(speed.Read, i) + "\n";
    }
    return csv;
}
