// Times the generation of one 1 MiB block of pseudorandom overwrite data, as
// the shredder asks for it, and the same bytes drawn one Random(256) call at
// a time. Prints the median seconds of each, on one line: "FILL PER_BYTE".
#include "erase/Random.h"
#include "erase/Shredder.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

namespace {

constexpr size_t kBlockBytes = 1048576;
constexpr int kRounds = 101;

template <class F>
double MedianSeconds(F&& work)
{
    std::vector<double> seconds;
    work(); // warm: the block's pages are mapped before timing
    for (int i = 0; i < kRounds; ++i) {
        const auto t0 = std::chrono::steady_clock::now();
        work();
        const auto t1 = std::chrono::steady_clock::now();
        seconds.push_back(std::chrono::duration<double>(t1 - t0).count());
    }
    std::nth_element(seconds.begin(), seconds.begin() + kRounds / 2, seconds.end());
    return seconds[kRounds / 2];
}

} // namespace

int main()
{
    TShredder shredder; // smPseudorandom by default
    TShredBlock block(kBlockBytes);
    unsigned sink = 0;
    const double fill = MedianSeconds([&] {
        if (!shredder.GenerateOverwriteData(1, block))
            std::abort();
        sink += block[kBlockBytes - 1];
    });
    const double perByte = MedianSeconds([&] {
        for (auto& byte : block)
            byte = static_cast<uint8_t>(Random(256));
        sink += block[kBlockBytes - 1];
    });
    std::printf("%.9f %.9f\n", fill, perByte);
    return sink == 0xFFFFFFFF; // keeps the work from being optimised away
}
