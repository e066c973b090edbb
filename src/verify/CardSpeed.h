#pragma once
// What a capacity test measured of a card's speed: the write speed of stage
// 1 and the read speed of stage 2 along the card, the class check on the
// sustained write, and the samples as CSV.
#include "engine/SpeedSamples.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

struct TCardSpeed {
    TSpeedTrack Write; // stage 1
    TSpeedTrack Read;  // stage 2
};

// A class printed on SD cards and the sustained sequential write it
// promises, in decimal MB/s (the SD Association's minimums).
struct TSpeedClass {
    std::string_view Name;
    double MinWriteMBps;
    int Family; // 0 speed class, 1 UHS speed class, 2 video speed class
};

const std::vector<TSpeedClass>& SpeedClasses();

// The sustained sequential write: the slowest slice written whole after the
// first, which holds the card's cache burst. A card of one slice has only
// that one; nullopt when no slice was written whole.
std::optional<double> SustainedWriteMBps(const TSpeedTrack& write);

// The class check as one report line: "Sustained write 12.4 MB/s (minimum
// over the card): meets Class 10, U1 and V10, not U3 or V30". Each family
// names the highest class met and the lowest one missed; the speed is cut,
// not rounded, to one decimal.
std::string SpeedClassLine(double sustainedMBps);

// The slices as CSV: "offset_bytes,length_bytes,write_MBps,read_MBps", then
// one row per slice; a speed not measured is left empty. '.' is the decimal
// mark whatever the locale.
std::string SpeedSamplesCsv(const TCardSpeed& speed);

// A number with the given decimals and '.' as the decimal mark, whatever the
// locale; truncate cuts instead of rounding.
std::string DecimalText(double value, int decimals, bool truncate = false);
