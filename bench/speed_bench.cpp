// What recording speed samples costs a transfer: the same transfers through
// the one loop with and without a speed track, in pairs whose order
// alternates, on data that never leaves memory, so the loop's own work is
// all there is to slow down (a device would only hide the cost further).
// Rows: a capacity stage's read-back (1 MiB transfers, the pattern made and
// compared), and a decompressing restore's 4 KiB blocks, made by the
// pattern and copied into memory.
// Prints each row's median extra time in percent of the run without samples.
#include "engine/Comparer.h"
#include "engine/PatternSource.h"
#include "engine/SpeedSamples.h"
#include "engine/TransferLoop.h"
#include "verify/CapacityStage.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <vector>

namespace {

// Takes every block into one small buffer, as a target in memory would.
class TMemoryTarget : public ITransferTarget {
public:
    TStep Write(const char* data, size_t count) override
    {
        std::memcpy(FBuffer.data(), data, std::min(count, FBuffer.size()));
        return {count};
    }

private:
    std::vector<char> FBuffer = std::vector<char>(1 << 20);
};

double Seconds(const std::function<void(TRunContext&)>& transfer, TSpeedTrack* track)
{
    TRunContext run([](int64_t, int64_t) { return false; });
    run.RecordSpeed(track);
    const auto t0 = std::chrono::steady_clock::now();
    transfer(run);
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

// Short runs in many pairs, each pair back to back in alternating order, so
// what else the machine does falls on both halves alike; the median pair
// tells.
void Row(const char* name, int64_t bytes, int pairs, const std::function<void(TRunContext&)>& transfer)
{
    std::vector<double> extra;
    double best = 1e9;
    for (int i = 0; i < pairs; ++i) {
        TSpeedTrack track(bytes);
        double without = 0, with = 0;
        if (i % 2 == 0) {
            without = Seconds(transfer, nullptr);
            with = Seconds(transfer, &track);
        } else {
            with = Seconds(transfer, &track);
            without = Seconds(transfer, nullptr);
        }
        extra.push_back((with / without - 1) * 100);
        best = std::min(best, without);
    }
    std::sort(extra.begin(), extra.end());
    std::printf("%-40s %8.1f MiB/s   speed samples cost %+.2f %% (median of %d pairs; target < 1 %%)\n", name,
                static_cast<double>(bytes) / 1048576 / best, extra[extra.size() / 2], pairs);
}

} // namespace

int main(int argc, char** argv)
{
    const int64_t mib = argc > 1 ? std::atoll(argv[1]) : 128;
    const int rounds = argc > 2 ? std::atoi(argv[2]) : 61;
    const int64_t bytes = mib << 20;

    Row("capacity read-back, 1 MiB transfers", bytes, rounds, [bytes](TRunContext& run) {
        TPatternSource source(CapacityPatternFill(kQuickCheckBlockBytes), true);
        TComparerTarget comparer(CapacityPatternMatch(kQuickCheckBlockBytes));
        TTransferOptions options;
        options.BlockBytes = CapacityTransferBytes(kQuickCheckBlockBytes);
        options.LimitBytes = bytes;
        RunTransfer(source, comparer, options, run);
    });
    // Blocks of a decompressing restore, made by a source faster than any
    // decompressor (the pattern, read ahead) and taken in memory.
    Row("4 KiB blocks made and taken in memory", bytes, rounds, [bytes](TRunContext& run) {
        TPatternSource source(CapacityPatternFill(kThoroughBlockBytes), true);
        TMemoryTarget target;
        TTransferOptions options;
        options.BlockBytes = 4096;
        options.LimitBytes = bytes;
        RunTransfer(source, target, options, run);
    });
    // The sample itself, timed alone on one thread: a clock read and a track
    // update, once per MiB taken (or per block, where blocks are larger).
    TSpeedTrack track(bytes);
    constexpr int kSamples = 1000000;
    const auto t0 = std::chrono::steady_clock::now();
    auto last = t0;
    for (int i = 0; i < kSamples; ++i) {
        const auto now = std::chrono::steady_clock::now();
        track.Add((int64_t{i} << 20) % bytes, int64_t{1} << 20, std::chrono::duration<double>(now - last).count());
        last = now;
    }
    const double perSample = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count() / kSamples;
    // At 4 GB/s, faster than any card or decompressor, a MiB takes 262 us.
    std::printf("%-40s %8.0f ns per MiB, %.3f %% of a MiB moved at 4 GB/s (target < 1 %%)\n",
                "one speed sample alone", perSample * 1e9, perSample / (1048576 / 4e9) * 100);
    return 0;
}
