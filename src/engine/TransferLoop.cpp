/*
 * Runs the block loop. A feed supplies each block either from a read-ahead ring or by reading one
 * block into an aligned buffer. MoveBlocks hands each block to the target and decides after it
 * whether the transfer ends. RunTransfer wraps this with the first checkpoint and a final drain
 * whose outcome may replace the ending.
 */
#include "engine/TransferLoop.h"

#include "engine/ReadAhead.h"
#include "platform/AlignedBuffer.h"

#include <optional>

namespace {

// Where the loop's blocks come from: a ring a helper thread fills ahead, or
// one block read here.
class TBlockFeed {
public:
    TBlockFeed(ITransferSource& source, const TTransferOptions& options)
        : FSource(source), FBlockBytes(options.BlockBytes)
    {
        const TReadAheadShape shape = ReadAheadShape(FBlockBytes, options.ReadAheadBytes);
        // Read-ahead needs the option, the source's consent and a shape of more than one slot;
        // otherwise one aligned block buffer is used.
        if (options.ReadAhead && source.ReadAheadAllowed() && shape.SlotCount > 1)
            FAhead.emplace(source, FBlockBytes, shape.SlotBytes, shape.SlotCount);
        else
            FBuffer.emplace(FBlockBytes);
    }

    TStep Next(const char*& data)
    {
        if (FAhead)
            return FAhead->Next(data);
        TStep got = FSource.Read(FBuffer->Data(), FBlockBytes);
        // A source may hand back a pointer to its own bytes instead of filling the buffer, and the
        // loop uses whichever it got.
        data = got.Data ? got.Data : FBuffer->Data();
        return got;
    }

private:
    ITransferSource& FSource;
    size_t FBlockBytes;
    std::optional<TReadAhead> FAhead;
    std::optional<platform::TAlignedBuffer> FBuffer;
};

void EndWith(TTransferResult& result, TTransferEnd end, const TStep& step)
{
    result.End = end;
    result.Error = step.Error;
    result.AtByte = step.AtByte;
}

// The ending a block's transfer leads to, if any.
bool Ended(TTransferResult& result, const TStep& got, const TStep& put, size_t given, bool stop, int64_t limit)
{
    // The checks run in this order so that a block the target did not wholly take ends the
    // transfer there, even when a stop was asked. The source's end or fault comes last, after its
    // bytes were taken.
    if (put.Stop == TStepStop::ssDifference) {
        EndWith(result, TTransferEnd::teDifference, put);
        return true;
    }
    if (put.Stop != TStepStop::ssNone || put.Bytes < given) {
        EndWith(result, TTransferEnd::teTargetRefused, put);
        return true;
    }
    if (stop) {
        result.End = TTransferEnd::teCancelled;
        return true;
    }
    if (limit >= 0 && result.Bytes >= limit) {
        result.End = TTransferEnd::teLimit;
        return true;
    }
    if (got.Stop == TStepStop::ssFault) {
        EndWith(result, TTransferEnd::teSourceFailed, got);
        return true;
    }
    if (got.Stop != TStepStop::ssNone) {
        result.End = TTransferEnd::teEndOfData;
        return true;
    }
    return false;
}

void MoveBlocks(ITransferSource& source, ITransferTarget& target, const TTransferOptions& options, TRunContext& run,
                TTransferResult& result)
{
    const int64_t limit = options.LimitBytes;
    try {
        TBlockFeed feed(source, options);
        int64_t delivered = 0;
        for (;;) {
            const char* data = nullptr;
            const TStep got = feed.Next(data);
            // An empty block ends the transfer without a write; a fault ends it too but keeps its
            // error and position.
            if (got.Bytes == 0) {
                if (got.Stop == TStepStop::ssFault)
                    EndWith(result, TTransferEnd::teSourceFailed, got);
                else
                    result.End = TTransferEnd::teEndOfData;
                return;
            }
            delivered += static_cast<int64_t>(got.Bytes);
            size_t given = got.Bytes;
            // Example: with a 5 MiB limit, 4.5 MiB taken and a 1 MiB block, only 0.5 MiB is given;
            // with a limit of 0, nothing is given.
            if (limit >= 0 && result.Bytes + static_cast<int64_t>(given) > limit)
                given = static_cast<size_t>(limit - result.Bytes);
            const TStep put = target.Write(data, given);
            result.Bytes += static_cast<int64_t>(put.Bytes < given ? put.Bytes : given);
            bool stop = false;
            // Only a wholly taken block gets a checkpoint; a source giving no input position
            // (negative) is counted by the bytes it delivered.
            if (put.Stop == TStepStop::ssNone && put.Bytes >= given) {
                result.InputBytes = got.InputBytes >= 0 ? got.InputBytes : delivered;
                stop = run.Checkpoint(result.Bytes, result.InputBytes);
            }
            if (Ended(result, got, put, given, stop, limit))
                return;
        }
    } catch (...) {
        // Held-back data is drained before the original exception is rethrown; an exception raised
        // by the drain itself is swallowed.
        try {
            target.Drain();
        } catch (...) {
            // The error under way is the one to report.
        }
        throw;
    }
}

} // namespace

TTransferResult RunTransfer(ITransferSource& source, ITransferTarget& target, const TTransferOptions& options,
                            TRunContext& run)
{
    TTransferResult result;
    // The checkpoint at 0 always runs, but its stop ends the transfer only when CancelAtStart is
    // set.
    if (run.Checkpoint(0, 0) && options.CancelAtStart)
        result.End = TTransferEnd::teCancelled;
    else
        MoveBlocks(source, target, options, run, result);
    // What the target held back may still fail to go out, or (a comparer
    // that needs whole chunks) differ; a difference among bytes before a
    // fault is the earlier finding.
    const TStep drained = target.Drain();
    const bool endedWell = result.End == TTransferEnd::teEndOfData || result.End == TTransferEnd::teLimit;
    // A difference found by the drain replaces an end of data, the limit or a source's fault,
    // while a refusal replaces only the first two. A cancel and a refusal during the loop stay as
    // they were.
    if (drained.Stop == TStepStop::ssDifference && (endedWell || result.End == TTransferEnd::teSourceFailed))
        EndWith(result, TTransferEnd::teDifference, drained);
    else if (drained.Stop != TStepStop::ssNone && endedWell)
        EndWith(result, TTransferEnd::teTargetRefused, drained);
    return result;
}
