/*
 * Puts back the blocks a probe saved in its undo file, and checks whether a card whose probe was
 * killed may take them back. Both read the undo file's restoring mark: records from DoneFrom on
 * are already back, and records from InFlightFrom up to DoneFrom form the batch that was being
 * written when the run stopped. Both recognise blocks the probe itself wrote with
 * IsProbeBlockOfRun and the header's salt. The check only reads; the write-back marks, writes and
 * settles one batch at a time, working backwards.
 */
#include "verify/ProbeRestore.h"

#include "storage/KivError.h"
#include "storage/Formatting.h"
#include "verify/ProbeBlocks.h"

#include <algorithm>
#include <cstring>
#include <unordered_set>
#include <xxhash.h>

namespace {

// Records per marked batch: a batch cut short leaves this many whose
// blocks may hold what another of them saved.
constexpr size_t kBatchRecords = 32;
// A batch ends at 32 records or once its saved data reaches 4 MiB. The record that crosses the
// limit stays in, so a record larger than 4 MiB forms a batch by itself.
constexpr size_t kBatchBytes = 4u << 20;

const std::string kWriteBackFailedText = TrNoop("Unable to write back the blocks the probe overwrote");

uint64_t BlockDigest(const uint8_t* block, size_t bytes)
{
    return XXH3_64bits(block, bytes);
}

} // namespace

int64_t WriteBackSavedBlocks(TProbeMedium& medium, TProbeUndoFile& undo, bool onlyOverRunBlocks, TRunContext* run)
{
    const auto& records = undo.Records();
    const size_t blockBytes = undo.Header().BlockBytes;
    const uint64_t salt = undo.Header().Salt;
    const uint64_t addressCount = static_cast<uint64_t>(medium.BlockCount());
    // Records from here on are back already; a batch cut short goes again.
    size_t doneFrom = undo.Mark() ? undo.Mark()->DoneFrom : records.size();
    int64_t written = 0;
    std::vector<uint8_t> current;
    while (doneFrom > 0) {
        size_t from = doneFrom;
        size_t bytes = 0;
        // The batch grows backwards from doneFrom. With 100 records of 1 MiB and no mark, it takes
        // records 99 to 96, stops at 4 MiB, and sets from to 96.
        while (from > 0 && doneFrom - from < kBatchRecords && bytes < kBatchBytes)
            bytes += size_t(records[--from].BlockCount) * blockBytes;
        // The mark is synced before any block of the batch is written, so a kill mid-batch leaves
        // a mark naming that batch.
        undo.MarkRestoring(from, doneFrom);
        for (size_t i = doneFrom; i-- > from;) {
            const TProbeUndoRecord& record = records[i];
            const std::vector<uint8_t> saved = undo.Data(i);
            if (onlyOverRunBlocks) {
                current.resize(saved.size());
                // The whole record is read once so that each of its blocks can be tested against
                // the run's data.
                if (const int error = medium.Read(record.FirstBlock, current))
                    throw EKivError::System(kWriteBackFailedText, medium.Path(), error);
            }
            for (uint32_t b = 0; b < record.BlockCount; ++b) {
                const size_t at = size_t(b) * blockBytes;
                const std::span<const uint8_t> block(saved.data() + at, blockBytes);
                // A block that no longer holds this run's data is skipped: either it is back
                // already or it was written after the probe.
                if (onlyOverRunBlocks &&
                    !IsProbeBlockOfRun(salt, std::span<const uint8_t>(current.data() + at, blockBytes), addressCount))
                    continue;
                if (const int error = medium.Write(record.FirstBlock + b, block))
                    throw EKivError::System(kWriteBackFailedText, medium.Path(), error);
                ++written;
            }
        }
        // The batch is settled before doneFrom moves. The next mark says these records are back,
        // so it is written only once they are on the medium.
        medium.Settle();
        doneFrom = from;
        if (run)
            run->Checkpoint(written * static_cast<int64_t>(blockBytes));
    }
    // Reached only when every batch is back; a throw above leaves the undo file in place.
    undo.Remove();
    return written;
}

std::optional<std::string> InterruptedProbeChange(TProbeMedium& medium, const TProbeUndoFile& undo)
{
    const TProbeUndoHeader& header = undo.Header();
    if (header.BlockBytes != medium.BlockBytes() ||
        header.ClaimedBytes != medium.BlockCount() * static_cast<int64_t>(medium.BlockBytes()))
        return Tr("the drive's size or block size is not what it was");
    const auto& records = undo.Records();
    const size_t blockBytes = header.BlockBytes;
    const uint64_t addressCount = static_cast<uint64_t>(medium.BlockCount());
    // Without a mark nothing is in flight and nothing is back, so both bounds equal the record
    // count.
    const size_t inFlightFrom = undo.Mark() ? undo.Mark()->InFlightFrom : records.size();
    const size_t doneFrom = undo.Mark() ? undo.Mark()->DoneFrom : records.size();

    // What the records of a batch cut short saved, by digest.
    std::unordered_set<uint64_t> inFlightSaved;
    for (size_t i = inFlightFrom; i < doneFrom; ++i) {
        const std::vector<uint8_t> saved = undo.Data(i);
        for (size_t at = 0; at < saved.size(); at += blockBytes)
            inFlightSaved.insert(BlockDigest(saved.data() + at, blockBytes));
    }
    std::vector<uint8_t> current;
    // Records from doneFrom on are back already, so their blocks are not checked.
    for (size_t i = 0; i < doneFrom; ++i) {
        const TProbeUndoRecord& record = records[i];
        const std::vector<uint8_t> saved = undo.Data(i);
        current.resize(saved.size());
        if (const int error = medium.Read(record.FirstBlock, current))
            return SubstituteParams(Tr("block %1 cannot be read (%2)"), {record.FirstBlock, std::strerror(error)});
        for (size_t at = 0; at < saved.size(); at += blockBytes) {
            const std::span<const uint8_t> block(current.data() + at, blockBytes);
            // A block passes while it holds the run's data or exactly what was saved from it.
            if (IsProbeBlockOfRun(header.Salt, block, addressCount) ||
                std::equal(block.begin(), block.end(), saved.begin() + static_cast<ptrdiff_t>(at)))
                continue;
            // In the batch that was cut short, a block may also hold what another record of that
            // batch saved, where a wrapping card stores two addresses in one place. This match is
            // by digest only.
            if (i >= inFlightFrom && inFlightSaved.count(BlockDigest(block.data(), blockBytes)))
                continue;
            // The block named is the record's first plus the offset in blocks: offset 2 ×
            // blockBytes in a record starting at 2048 gives block 2050.
            return SubstituteParams(Tr("block %1 holds new data"),
                                    {record.FirstBlock + static_cast<int64_t>(at / blockBytes)});
        }
    }
    return std::nullopt;
}
