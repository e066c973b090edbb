#include "compression/CompressionLevel.h"

#include <array>
#include <cstddef>

namespace {

struct TLevelInfo {
    const char* Name;
    int ZLevel;
};

constexpr std::array<TLevelInfo, kCompressionLevelCount> kLevels{{
    {"None", 0},
    {"Fastest", 1},
    {"Default", -1},
    {"Max", 9},
    {"Level1", 1},
    {"Level2", 2},
    {"Level3", 3},
    {"Level4", 4},
    {"Level5", 5},
    {"Level6", 6},
    {"Level7", 7},
    {"Level8", 8},
    {"Level9", 9},
}};

} // namespace

std::string CompressionLevelName(TCompressionLevel level)
{
    const auto index = static_cast<size_t>(level);
    return index < kLevels.size() ? kLevels[index].Name : "";
}

std::optional<TCompressionLevel> CompressionLevelOfName(const std::string& name)
{
    for (size_t i = 0; i < kLevels.size(); ++i)
        if (name == kLevels[i].Name)
            return static_cast<TCompressionLevel>(i);
    return std::nullopt;
}

int ZLibLevelOf(TCompressionLevel level)
{
    const auto index = static_cast<size_t>(level);
    return index < kLevels.size() ? kLevels[index].ZLevel : -1;
}
