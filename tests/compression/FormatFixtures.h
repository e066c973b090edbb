#pragma once
// Compressed images as the standard tools make them (xz, zstd, bzip2, gzip,
// pigz), so that what users download is what the readers are tested on.
#include "GzipFixtures.h"

#include <string>

namespace gzfixture {

// What the shell command (reading stdin, writing stdout, such as "xz -c")
// makes of data.
inline TBytes ToolOutput(const std::string& command, const TBytes& data)
{
    testsupport::TTempDir dir;
    testsupport::WriteFileBytes(dir / "in", data);
    const int status = testsupport::RunCommand(command + " < '" + (dir / "in") + "' > '" + (dir / "out") + "'");
    if (status != 0)
        throw std::runtime_error("failed: " + command);
    return testsupport::ReadFileBytes(dir / "out");
}

// A tool's image of data, and what a reader must give back from it.
struct TToolImage {
    const char* Name;
    const char* Format;  // the format's name, as in the readers' messages
    std::string Command; // compresses stdin to stdout; images joined by "+" are concatenated
    size_t DataBytes;
};

inline void PrintTo(const TToolImage& c, std::ostream* os)
{
    *os << c.Name;
}

// The data of a case: each image part holds the same bytes.
inline TBytes ToolData(const TToolImage& c)
{
    return MixedBytes(c.DataBytes, 5);
}

// The image of a case and the data it holds.
inline TBytes ToolImageBytes(const TToolImage& c, TBytes* expected = nullptr)
{
    const TBytes data = ToolData(c);
    TBytes image;
    if (expected)
        expected->clear();
    std::string commands = c.Command;
    for (size_t at = 0;;) {
        const size_t plus = commands.find('+', at);
        const TBytes part = ToolOutput(commands.substr(at, plus - at), data);
        image.insert(image.end(), part.begin(), part.end());
        if (expected)
            expected->insert(expected->end(), data.begin(), data.end());
        if (plus == std::string::npos)
            return image;
        at = plus + 1;
    }
}

// Images of every format and of the tools' variants: several blocks (xz -T,
// a small block size), concatenated streams and frames (as pbzip2 and
// parallel tools write them), every level's extremes and empty data.
inline std::vector<TToolImage> ToolImages()
{
    return {
        {"Xz", "xz", "xz -c", 300000},
        {"XzSeveralBlocks", "xz", "xz -c -T2 --block-size=65536", 300000},
        {"XzTwoStreams", "xz", "xz -c -1+xz -c -9", 100000},
        {"XzEmpty", "xz", "xz -c", 0},
        {"Zstd", "zstd", "zstd -q -c", 300000},
        {"ZstdTwoFrames", "zstd", "zstd -q -c -1+zstd -q -c -19", 100000},
        {"ZstdEmpty", "zstd", "zstd -q -c", 0},
        {"Bzip2", "bzip2", "bzip2 -c", 300000},
        {"Bzip2TwoStreams", "bzip2", "bzip2 -c -1+bzip2 -c -9", 100000},
        {"Bzip2Empty", "bzip2", "bzip2 -c", 0},
    };
}

// The images that hold some data, for faults that need data to hit.
inline std::vector<TToolImage> ToolImagesWithData()
{
    std::vector<TToolImage> images;
    for (const auto& image : ToolImages())
        if (image.DataBytes > 0)
            images.push_back(image);
    return images;
}

} // namespace gzfixture
