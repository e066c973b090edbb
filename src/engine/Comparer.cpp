/*
 * Targets that compare incoming bytes instead of writing them. TComparerTarget asks a match
 * function how many leading bytes agree and stops at the first that does not. TDigestComparer
 * follows its offset across writes and checks each whole chunk against the written digests,
 * gathering split chunks in FPending. On a digest mismatch it reads the expected bytes again to
 * find the exact byte, and FFinding records which kind of difference was found.
 */
#include "engine/Comparer.h"

#include <algorithm>
#include <cstring>
#include <utility>

TComparerTarget::TComparerTarget(TMatch match, int64_t startBytes) : FMatch(std::move(match)), FOffset(startBytes) {}

TStep TComparerTarget::Write(const char* data, size_t count)
{
    const size_t matching = FMatch(data, count, FOffset);
    FOffset += static_cast<int64_t>(matching);
    // FOffset already counts the matching bytes, so it is the differing byte: 100 bytes with 40
    // matching gives Bytes 40 and AtByte offset+40.
    if (matching < count)
        return {matching, TStepStop::ssDifference, 0, FOffset};
    return {count};
}

TComparerTarget::TMatch MatchFill(TPatternSource::TFill fill)
{
    return [fill = std::move(fill)](const char* data, size_t count, int64_t offset) -> size_t {
        constexpr size_t kPieceBytes = 64u << 10;
        // Sized to the smaller of count and one piece, so a short write does not allocate a whole
        // piece.
        std::vector<char> expected(std::min(count, kPieceBytes));
        for (size_t done = 0; done < count;) {
            const size_t n = std::min(kPieceBytes, count - done);
            // Bytes compared before a failed fill count as matching; the rest do not.
            if (!fill(expected.data(), n, offset + static_cast<int64_t>(done)))
                return done;
            // memcmp is the fast check; mismatch runs only when a piece differs, to find the index
            // within it.
            if (std::memcmp(expected.data(), data + done, n) != 0)
                return done + static_cast<size_t>(
                                  std::mismatch(expected.begin(), expected.begin() + static_cast<std::ptrdiff_t>(n),
                                                data + done)
                                      .first -
                                  expected.begin());
            done += n;
        }
        return count;
    };
}

TDigestComparer::TDigestComparer(const TWrittenDigests& written, const TWrittenBytesSource& again)
    : FWritten(written), FAgain(again)
{
}

TStep TDigestComparer::FindDifference(int64_t at, const char* bytes, size_t count, bool& readAgain)
{
    readAgain = false;
    // With nothing to read again, the bytes are passed as matching, and readAgain stays false so
    // CheckChunk reports dfImageUnreadable.
    if (count == 0 || !FAgain)
        return {count};
    std::vector<char> expected(count);
    if (!FAgain(at, expected.data(), count))
        return {count};
    // Set only once the re-read succeeded; if it then agrees with every byte given, CheckChunk
    // calls the image changed.
    readAgain = true;
    const auto differs = std::mismatch(expected.begin(), expected.end(), bytes);
    if (differs.first == expected.end())
        return {count};
    FFinding = dfExactByte;
    const auto same = static_cast<size_t>(differs.first - expected.begin());
    return {same, TStepStop::ssDifference, 0, at + static_cast<int64_t>(same)};
}

TStep TDigestComparer::CheckChunk(int64_t at, const char* bytes, size_t count)
{
    const size_t chunk = static_cast<size_t>(at / TWrittenDigests::kChunkBytes);
    if (TWrittenDigests::DigestOf(bytes, count) == FWritten.Digest(chunk))
        return {count};
    bool readAgain = false;
    const TStep exact = FindDifference(at, bytes, count, readAgain);
    if (exact.Stop != TStepStop::ssNone)
        return exact;
    FFinding = readAgain ? dfImageChanged : dfImageUnreadable;
    // No byte of the chunk is accepted; the difference is placed at the chunk's first byte.
    return {0, TStepStop::ssDifference, 0, at};
}

TStep TDigestComparer::Write(const char* data, size_t count)
{
    constexpr auto kChunk = static_cast<int64_t>(TWrittenDigests::kChunkBytes);
    size_t done = 0;
    while (done < count) {
        const int64_t at = FOffset;
        // Nothing was written there to hold them against (a transfer runs to
        // the bytes written).
        if (at >= FWritten.Bytes())
            break;
        // Rounds down to the chunk's start: with 100-byte chunks, at 250 gives chunkStart 200 and
        // into 50.
        const int64_t chunkStart = at / kChunk * kChunk;
        // The last chunk ends where the written bytes end, so it may be shorter than kChunk.
        const auto chunkLength = static_cast<size_t>(std::min(kChunk, FWritten.Bytes() - chunkStart));
        const auto into = static_cast<size_t>(at - chunkStart);
        const size_t n = std::min(count - done, chunkLength - into);
        const char* bytes = data + done;
        if (into == 0 && n == chunkLength) {
            // A whole chunk as it came: compared in place.
            TStep step = CheckChunk(chunkStart, bytes, n);
            if (step.Stop != TStepStop::ssNone) {
                // The step counts from the chunk's start; done adds the bytes of earlier chunks in
                // this write.
                step.Bytes += done;
                return step;
            }
        } else {
            FPending.insert(FPending.end(), bytes, bytes + n);
            if (FPending.size() == chunkLength) {
                // Cleared after the move, since a moved-from vector's state is not guaranteed
                // empty.
                std::vector<char> whole = std::move(FPending);
                FPending.clear();
                TStep step = CheckChunk(chunkStart, whole.data(), whole.size());
                if (step.Stop != TStepStop::ssNone) {
                    // When the difference lies in this write's piece, it is counted from where the
                    // piece began: chunk 200, at 250, AtByte 260, done 0 gives Bytes 10. When it
                    // lies in bytes from an earlier write, none of this piece is accepted.
                    step.Bytes = step.AtByte > at ? done + static_cast<size_t>(step.AtByte - at) : done;
                    return step;
                }
            }
        }
        done += n;
        FOffset += static_cast<int64_t>(n);
    }
    // Bytes past what was written are skipped, but the offset still moves so later writes stay
    // aligned.
    FOffset += static_cast<int64_t>(count - done);
    return {count};
}

TStep TDigestComparer::Drain()
{
    if (FPending.empty())
        return {};
    std::vector<char> part = std::move(FPending);
    FPending.clear();
    // FOffset already counts the pending bytes, so their start is that many bytes back.
    const int64_t start = FOffset - static_cast<int64_t>(part.size());
    bool readAgain = false;
    const TStep step = FindDifference(start, part.data(), part.size(), readAgain);
    return step.Stop == TStepStop::ssNone ? TStep{} : step;
}
