#pragma once
// The compression levels of gzip images and their display names. Kept apart
// from the zlib streams so the dialogs and the command line can name a level
// without seeing zlib.
#include <optional>
#include <string>

enum TCompressionLevel {
    clNone,
    clFastest,
    clDefault,
    clMax,
    clLevel1,
    clLevel2,
    clLevel3,
    clLevel4,
    clLevel5,
    clLevel6,
    clLevel7,
    clLevel8,
    clLevel9,
};
constexpr int kCompressionLevelCount = 13;

// "None", "Fastest", "Default", "Max", "Level1" ... "Level9".
std::string CompressionLevelName(TCompressionLevel level);
// The name in the user's language, as the dialogs show it.
std::string CompressionLevelTitle(TCompressionLevel level);
// The level whose name, English or in the user's language, is exactly name.
std::optional<TCompressionLevel> CompressionLevelOfName(const std::string& name);
// The level handed to deflate (-1 is zlib's default).
int ZLibLevelOf(TCompressionLevel level);
