#include "verify/Probe.h"

#include "platform/Translation.h"
#include "storage/KivError.h"
#include "verify/ProbeBlocks.h"
#include "verify/ProbeRestore.h"

#include <algorithm>
#include <map>
#include <optional>
#include <vector>

namespace {

// Blocks per narrowing round: each round cuts the gap 32 times.
constexpr int64_t kRoundBlocks = 31;
// The first stretch written to find a write cache; each next one doubles what went before.
constexpr int64_t kFirstCacheStepBytes = 1 << 20;
// The most one transfer of a stretch moves.
constexpr int64_t kStretchBytes = 1 << 20;
// The search for a wrap at a size that is no power of two reads about this many blocks.
constexpr int64_t kScanReads = 4096;
constexpr int64_t kMinScanStretchBytes = 64 << 10;
constexpr int64_t kMaxScanStretchBytes = 32 << 20;

struct TCancelled {};

struct TPoint {
    TProbeReading Reading;
    int WriteError = 0; // its block could not be saved or written
    int ReadError = 0;
    bool Good() const { return WriteError == 0 && ReadError == 0 && Reading.Kind == TProbeReadKind::rkOwn; }
};

// The prime factors of n with their exponents.
std::vector<std::pair<int64_t, int>> PrimeFactors(int64_t n)
{
    std::vector<std::pair<int64_t, int>> factors;
    for (int64_t p = 2; p * p <= n; p += p == 2 ? 1 : 2) {
        int exponent = 0;
        while (n % p == 0) {
            n /= p;
            ++exponent;
        }
        if (exponent > 0)
            factors.emplace_back(p, exponent);
    }
    if (n > 1)
        factors.emplace_back(n, 1);
    return factors;
}

class TProbe {
public:
    TProbe(TProbeMedium& medium, TProbeUndoFile* undo, uint64_t salt, const TProbeSettings& settings,
           TRunContext& run)
        : FMedium(medium), FUndo(undo), FSalt(salt), FSettings(settings), FRun(run),
          FBlockBytes(static_cast<int64_t>(medium.BlockBytes())), FCount(medium.BlockCount()),
          FFlushCursor(medium.BlockCount() / 3)
    {
        FResult.ClaimedBytes = FCount * FBlockBytes;
        FResult.BlockBytes = FBlockBytes;
    }

    // The result so far (a cancelled run has no verdict).
    const TProbeResult& Result() const { return FResult; }

    void Search()
    {
        if (FCount <= 0)
            throw EKivError(Tr("The drive holds no blocks to probe"), FMedium.Path() + ": " + Tr("its size is 0"));
        Caption(Tr("Probing: writing test blocks"));
        std::vector<int64_t> first{0, FCount - 1};
        for (int64_t address = 1; address < FCount; address *= 2)
            first.push_back(address);
        WritePoints(first, std::nullopt);
        Caption(Tr("Probing: looking for a write cache"));
        FindCache();

        bool scanned = false;
        for (;;) {
            if (FAlias) {
                Caption(Tr("Probing: measuring the wrap"));
                FinishWrap();
                return;
            }
            const auto [good, bad] = Bounds();
            if (bad == FCount) {
                if (scanned) {
                    FResult.RealBytes = FResult.ClaimedBytes;
                    FResult.Kind = TProbeKind::pkGenuine;
                    return;
                }
                Caption(Tr("Probing: looking for wrapped writes"));
                Scan();
                scanned = true;
                continue;
            }
            if (bad - good <= 1) {
                FinishLoss(bad);
                return;
            }
            Caption(Tr("Probing: narrowing the real size"));
            WritePoints(PointsBetween(good, bad), std::nullopt);
            ReadBack();
        }
    }

private:
    void Caption(const char* text)
    {
        if (FRun.Window())
            FRun.Window()->SetCaption(text);
    }

    void Checkpoint()
    {
        if (FRun.Checkpoint(FMovedBytes))
            throw TCancelled{};
    }

    std::span<uint8_t> Block(std::vector<uint8_t>& buffer, size_t blocks = 1)
    {
        buffer.resize(blocks * static_cast<size_t>(FBlockBytes));
        return buffer;
    }

    // --- what has been written, so the cache stretches pass it by ---

    void AddWritten(int64_t start, int64_t end)
    {
        auto it = FWritten.upper_bound(start);
        if (it != FWritten.begin() && std::prev(it)->second >= start)
            --it;
        while (it != FWritten.end() && it->first <= end) {
            start = std::min(start, it->first);
            end = std::max(end, it->second);
            it = FWritten.erase(it);
        }
        FWritten.emplace(start, end);
    }

    bool Written(int64_t address) const
    {
        auto it = FWritten.upper_bound(address);
        return it != FWritten.begin() && std::prev(it)->second > address;
    }

    // --- probe blocks ---

    // Writes the blocks of addresses, highest first, and last after them all
    // (a wrapped write of a higher address then shows the lower one's block).
    // Each block is saved first unless the run is destructive; one that
    // cannot be read is not written.
    void WritePoints(std::vector<int64_t> addresses, std::optional<int64_t> last)
    {
        std::sort(addresses.begin(), addresses.end(), std::greater<>());
        addresses.erase(std::unique(addresses.begin(), addresses.end()), addresses.end());
        if (last) {
            std::erase(addresses, *last);
            addresses.push_back(*last);
        }
        std::vector<uint8_t> buffer;
        std::vector<int64_t> unsaved;
        if (FUndo) {
            bool appended = false;
            for (int64_t address : addresses) {
                if (Written(address))
                    continue;
                if (const int error = FMedium.Read(address, Block(buffer))) {
                    FPoints[address].WriteError = error;
                    unsaved.push_back(address);
                    continue;
                }
                FUndo->Append(address, 1, buffer);
                appended = true;
                FMovedBytes += FBlockBytes;
            }
            if (appended)
                FUndo->Commit();
        }
        for (int64_t address : addresses) {
            if (std::find(unsaved.begin(), unsaved.end(), address) != unsaved.end())
                continue;
            FillProbeBlock(FSalt, static_cast<uint64_t>(address), Block(buffer));
            AddWritten(address, address + 1);
            ++FResult.BlocksWritten;
            FMovedBytes += FBlockBytes;
            FPoints[address].WriteError = FMedium.Write(address, buffer);
        }
        Checkpoint();
    }

    // Reads every probe block back from the medium, past the write cache.
    void ReadBack()
    {
        FMedium.Settle();
        if (FFlushBytes > 0) {
            FlushCache(FFlushBytes);
            FMedium.Settle();
        }
        ReadPoints();
    }

    void ReadPoints()
    {
        std::vector<uint8_t> buffer;
        for (auto& [address, point] : FPoints) {
            if (point.WriteError != 0)
                continue;
            point.ReadError = FMedium.Read(address, Block(buffer));
            FMovedBytes += FBlockBytes;
            if (point.ReadError != 0)
                continue;
            point.Reading = ClassifyProbeBlock(FSalt, static_cast<uint64_t>(address), buffer,
                                               static_cast<uint64_t>(FCount));
            if (point.Reading.Kind == TProbeReadKind::rkOther && !FAlias)
                FAlias = std::make_pair(address, static_cast<int64_t>(point.Reading.Address));
        }
        Checkpoint();
    }

    int BadPoints() const
    {
        return static_cast<int>(std::count_if(FPoints.begin(), FPoints.end(), [](const auto& p) { return !p.second.Good(); }));
    }

    // --- the write cache ---

    // Reads the first blocks back at once, then after ever longer stretches
    // written elsewhere, until blocks stop turning bad or the largest cache
    // assumed is passed.
    void FindCache()
    {
        FMedium.Settle();
        ReadPoints();
        if (BadPoints() > 0) {
            FResult.Cache = TCacheFinding::cfNoneSeen;
            return;
        }
        const int64_t largest = std::min(FSettings.MaxCacheBytes, FResult.ClaimedBytes / 4) / FBlockBytes * FBlockBytes;
        int64_t flushed = 0;
        int64_t lastChange = -1;
        int badBefore = 0;
        while (flushed < largest) {
            const int64_t step = flushed == 0 ? std::min(kFirstCacheStepBytes, largest) : std::min(flushed, largest - flushed);
            if (FlushCache(step) == 0)
                break;
            flushed += step;
            FMedium.Settle();
            ReadPoints();
            const int bad = BadPoints();
            if (bad > badBefore) {
                lastChange = flushed;
                badBefore = bad;
            } else if (lastChange >= 0) {
                break;
            }
        }
        FResult.Cache = lastChange >= 0 ? TCacheFinding::cfFound : TCacheFinding::cfAssumed;
        FResult.CacheBytes = lastChange >= 0 ? lastChange : largest;
        FFlushBytes = FResult.CacheBytes;
    }

    // The next stretch of at most maxBlocks the probe has not written, from
    // the cursor on, going round the card; empty when there is none.
    std::pair<int64_t, int64_t> NextStretch(int64_t maxBlocks)
    {
        for (int turns = 0; turns < 2;) {
            if (FFlushCursor >= FCount) {
                FFlushCursor = 0;
                ++turns;
                continue;
            }
            auto next = FWritten.upper_bound(FFlushCursor);
            if (next != FWritten.begin() && std::prev(next)->second > FFlushCursor) {
                FFlushCursor = std::prev(next)->second;
                continue;
            }
            int64_t end = std::min(FFlushCursor + maxBlocks, FCount);
            if (next != FWritten.end())
                end = std::min(end, next->first);
            const int64_t start = FFlushCursor;
            FFlushCursor = end;
            return {start, end - start};
        }
        return {0, 0};
    }

    // Writes stretches the probe has not written, bytes in all, to push its
    // blocks out of the card's write cache: each read and written back as
    // it was (a destructive run writes blocks of their own addresses).
    // Returns the bytes written.
    int64_t FlushCache(int64_t bytes)
    {
        std::vector<uint8_t> buffer;
        int64_t left = bytes / FBlockBytes;
        int64_t written = 0;
        while (left > 0) {
            const auto [start, count] = NextStretch(std::min(left, kStretchBytes / FBlockBytes));
            if (count == 0)
                break;
            Block(buffer, static_cast<size_t>(count));
            if (FUndo) {
                // What cannot be read is not written: its data would be lost.
                FMovedBytes += count * FBlockBytes;
                if (FMedium.Read(start, buffer) != 0)
                    continue;
            } else {
                for (int64_t i = 0; i < count; ++i)
                    FillProbeBlock(FSalt, static_cast<uint64_t>(start + i),
                                   std::span<uint8_t>(buffer).subspan(static_cast<size_t>(i * FBlockBytes),
                                                                      static_cast<size_t>(FBlockBytes)));
            }
            FMedium.Write(start, buffer);
            FMovedBytes += count * FBlockBytes;
            written += count * FBlockBytes;
            left -= count;
            Checkpoint();
        }
        return written;
    }

    // --- the verdicts ---

    // The lowest bad block and the highest good one below it (-1: none).
    std::pair<int64_t, int64_t> Bounds() const
    {
        int64_t bad = FCount;
        for (const auto& [address, point] : FPoints)
            if (!point.Good()) {
                bad = address;
                break;
            }
        int64_t good = -1;
        for (const auto& [address, point] : FPoints)
            if (address < bad && point.Good())
                good = address;
        return {good, bad};
    }

    std::vector<int64_t> PointsBetween(int64_t good, int64_t bad) const
    {
        std::vector<int64_t> points;
        const int64_t gap = bad - good - 1;
        if (gap <= kRoundBlocks) {
            for (int64_t address = good + 1; address < bad; ++address)
                points.push_back(address);
            return points;
        }
        for (int64_t i = 1; i <= kRoundBlocks; ++i)
            points.push_back(good + (bad - good) * i / (kRoundBlocks + 1));
        return points;
    }

    // The kind of loss the bad blocks from the real size on show.
    TProbeKind LossKind(int64_t from) const
    {
        bool allZeros = true;
        for (const auto& [address, point] : FPoints) {
            if (address < from || point.Good())
                continue;
            if (point.WriteError != 0 || point.ReadError != 0)
                return TProbeKind::pkFails;
            allZeros = allZeros && point.Reading.Kind == TProbeReadKind::rkZeros;
        }
        return allZeros ? TProbeKind::pkReturnsZeros : TProbeKind::pkLosesWrites;
    }

    void FinishLoss(int64_t bad)
    {
        FResult.RealBytes = bad * FBlockBytes;
        FResult.Kind = LossKind(bad);
    }

    // Two addresses share one place on the card: the wrap's period divides
    // their distance d. Blocks at q + d / p^k (q the lower one, p each prime
    // factor of d) are written, then q's: those that then show q's block
    // share its place, and the period is d without the largest such powers.
    void FinishWrap()
    {
        const int64_t q = std::min(FAlias->first, FAlias->second);
        const int64_t distance = std::max(FAlias->first, FAlias->second) - q;
        const auto factors = PrimeFactors(distance);
        std::vector<int64_t> tests{q + distance};
        for (const auto& [prime, exponent] : factors) {
            int64_t divided = distance;
            for (int k = 1; k <= exponent; ++k) {
                divided /= prime;
                tests.push_back(q + divided);
            }
        }
        WritePoints(tests, q);
        ReadBack();

        const auto sharesPlace = [&](int64_t address) {
            const TPoint& point = FPoints[address];
            return point.WriteError == 0 && point.ReadError == 0 && point.Reading.Kind == TProbeReadKind::rkOther && point.Reading.Address == static_cast<uint64_t>(q);
        };
        int64_t period = std::max(FAlias->first, FAlias->second);
        if (sharesPlace(q + distance)) {
            period = distance;
            for (const auto& [prime, exponent] : factors) {
                int64_t divided = distance;
                for (int k = 1; k <= exponent; ++k) {
                    divided /= prime;
                    if (!sharesPlace(q + divided))
                        break;
                    period /= prime;
                }
            }
        }
        // Below the period nothing wraps; a block lost there lowers the real size.
        int64_t real = period;
        for (const auto& [address, point] : FPoints)
            if (address < real && !point.Good() && point.Reading.Kind != TProbeReadKind::rkOther) {
                real = address;
                break;
            }
        FResult.RealBytes = real * FBlockBytes;
        FResult.Kind = real == period ? TProbeKind::pkWraps : LossKind(real);
    }

    // A card where every block came back may still wrap at a size that is no
    // power of two. A stretch at its top is written; blocks one stretch
    // apart below it are read: a wrap lands the stretch on one of them.
    void Scan()
    {
        const int64_t stretch = std::min(
            std::clamp((FCount + kScanReads - 1) / kScanReads, kMinScanStretchBytes / FBlockBytes,
                       kMaxScanStretchBytes / FBlockBytes),
            FCount / 2);
        if (stretch <= 0)
            return;
        const int64_t top = FCount - stretch;
        std::vector<uint8_t> buffer;
        for (int64_t start = top; start < FCount;) {
            const int64_t count = std::min(kStretchBytes / FBlockBytes, FCount - start);
            Block(buffer, static_cast<size_t>(count));
            if (FUndo) {
                FMovedBytes += count * FBlockBytes;
                if (FMedium.Read(start, buffer) != 0) {
                    start += count;
                    continue;
                }
                FUndo->Append(start, static_cast<uint32_t>(count), buffer);
                FUndo->Commit();
            }
            for (int64_t i = 0; i < count; ++i)
                FillProbeBlock(FSalt, static_cast<uint64_t>(start + i),
                               std::span<uint8_t>(buffer).subspan(static_cast<size_t>(i * FBlockBytes),
                                                                  static_cast<size_t>(FBlockBytes)));
            AddWritten(start, start + count);
            FResult.BlocksWritten += count;
            FMovedBytes += count * FBlockBytes;
            FMedium.Write(start, buffer);
            start += count;
            Checkpoint();
        }
        FMedium.Settle();
        int reads = 0;
        for (int64_t address = 0; address < top; address += stretch) {
            if (FMedium.Read(address, Block(buffer)) != 0)
                continue;
            FMovedBytes += FBlockBytes;
            const TProbeReading reading =
                ClassifyProbeBlock(FSalt, static_cast<uint64_t>(address), buffer, static_cast<uint64_t>(FCount));
            if (reading.Kind == TProbeReadKind::rkOther) {
                FAlias = std::make_pair(address, static_cast<int64_t>(reading.Address));
                return;
            }
            if (++reads % 256 == 0)
                Checkpoint();
        }
    }

    TProbeMedium& FMedium;
    TProbeUndoFile* FUndo;
    uint64_t FSalt;
    TProbeSettings FSettings;
    TRunContext& FRun;
    int64_t FBlockBytes;
    int64_t FCount;
    TProbeResult FResult;
    std::map<int64_t, TPoint> FPoints;        // every probe block and how it last read back
    std::map<int64_t, int64_t> FWritten;      // stretches written, start to end, apart
    std::optional<std::pair<int64_t, int64_t>> FAlias; // an address that read back another's block, and that one
    int64_t FFlushBytes = 0;                  // written elsewhere before every read-back
    int64_t FFlushCursor;
    int64_t FMovedBytes = 0;
};

} // namespace

TProbeResult RunCapacityProbe(TProbeMedium& medium, TProbeUndoFile* undo, uint64_t salt,
                              const TProbeSettings& settings, TRunContext& run)
{
    if (!undo && !settings.Destructive)
        throw std::logic_error("a probe that keeps the data needs an undo file");
    TProbe probe(medium, undo, salt, settings, run);
    TProbeResult result;
    try {
        probe.Search();
        result = probe.Result();
    } catch (const TCancelled&) {
        result = probe.Result();
        result.Cancelled = true;
    } catch (...) {
        // The blocks go back before the error is told; if they cannot, the
        // undo file keeps them for the next probe.
        if (undo) {
            try {
                WriteBackSavedBlocks(medium, *undo, false, &run);
            } catch (const EKivError&) {
            }
        }
        throw;
    }
    if (undo) {
        if (run.Window())
            run.Window()->SetCaption(Tr("Probing: writing back the saved blocks"));
        WriteBackSavedBlocks(medium, *undo, false, &run);
    }
    return result;
}
