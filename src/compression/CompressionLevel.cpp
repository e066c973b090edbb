/*
 * Maps each compression level to its English display name and its zlib level through one table
 * indexed by the enum value. Names are marked for translation in the table and translated only
 * when shown, so lookup by name accepts both forms. Values outside the table give an empty name
 * and zlib's default level, -1.
 */
#include "compression/CompressionLevel.h"

#include "platform/Translation.h"

#include <array>
#include <cstddef>

namespace {

struct TLevelInfo {
    const char* Name;
    int ZLevel;
};

// The entries are in the same order as TCompressionLevel and are indexed by its value. "Fastest"
// and "Level1" share zlib level 1, and "Max" and "Level9" share 9.
constexpr std::array<TLevelInfo, kCompressionLevelCount> kLevels{{
    {TrNoop("None"), 0},
    {TrNoop("Fastest"), 1},
    {TrNoop("Default"), -1},
    {TrNoop("Max"), 9},
    {TrNoop("Level1"), 1},
    {TrNoop("Level2"), 2},
    {TrNoop("Level3"), 3},
    {TrNoop("Level4"), 4},
    {TrNoop("Level5"), 5},
    {TrNoop("Level6"), 6},
    {TrNoop("Level7"), 7},
    {TrNoop("Level8"), 8},
    {TrNoop("Level9"), 9},
}};

} // namespace

std::string CompressionLevelName(TCompressionLevel level)
{
    const auto index = static_cast<size_t>(level);
    return index < kLevels.size() ? kLevels[index].Name : "";
}

std::string CompressionLevelTitle(TCompressionLevel level)
{
    const auto index = static_cast<size_t>(level);
    return index < kLevels.size() ? Tr(kLevels[index].Name) : "";
}

std::optional<TCompressionLevel> CompressionLevelOfName(const std::string& name)
{
    for (size_t i = 0; i < kLevels.size(); ++i)
        if (name == kLevels[i].Name || name == Tr(kLevels[i].Name))
            return static_cast<TCompressionLevel>(i);
    return std::nullopt;
}

int ZLibLevelOf(TCompressionLevel level)
{
    const auto index = static_cast<size_t>(level);
    return index < kLevels.size() ? kLevels[index].ZLevel : -1;
}
