// Reading a whole drive's pass back, and releasing blocks afterwards.
#include "erase/PassReadBack.h"

#include "engine/FileEndpoints.h"
#include "engine/RunContext.h"
#include "engine/TransferLoop.h"
#include "platform/DirectIo.h"
#include "platform/File.h"
#include "platform/Native.h"
#include "platform/OSError.h"
#include "storage/KivError.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

TRepeatedBlockComparer::TRepeatedBlockComparer(const char* block, size_t blockBytes)
    : FBlock(block), FBlockBytes(blockBytes)
{
}

void TRepeatedBlockComparer::NoteBlock(int64_t block)
{
    // Offsets only grow, so a block is counted once.
    if (block == FLastBadBlock)
        return;
    FLastBadBlock = block;
    ++FBadBlocks;
}

void TRepeatedBlockComparer::NoteBad(int64_t fromByte, int64_t toByte)
{
    if (toByte <= fromByte)
        return;
    if (FFirstBad < 0) {
        FFirstBad = fromByte;
        FFirstDiffered = false;
    }
    const auto blockBytes = static_cast<int64_t>(FBlockBytes);
    const int64_t first = fromByte / blockBytes;
    const int64_t last = (toByte - 1) / blockBytes;
    NoteBlock(first);
    if (last > first) {
        FBadBlocks += last - first;
        FLastBadBlock = last;
    }
}

TStep TRepeatedBlockComparer::Write(const char* data, size_t count)
{
    size_t done = 0;
    while (done < count) {
        const auto into = static_cast<size_t>(FOffset % static_cast<int64_t>(FBlockBytes));
        const size_t n = std::min(count - done, FBlockBytes - into);
        const char* expected = FBlock + into;
        if (std::memcmp(data + done, expected, n) != 0) {
            const auto at = static_cast<int64_t>(std::mismatch(expected, expected + n, data + done).first - expected);
            if (FFirstBad < 0) {
                FFirstBad = FOffset + at;
                FFirstDiffered = true;
            }
            NoteBlock((FOffset + at) / static_cast<int64_t>(FBlockBytes));
        }
        done += n;
        FOffset += static_cast<int64_t>(n);
    }
    return {count};
}

namespace {

// Where a read fails, the failing spot is narrowed down to pieces of this size.
constexpr size_t kSectorBytes = 512;

} // namespace

TPassReadBack ReadBackPass(platform::TFile& item, const char* block, size_t blockBytes, int64_t startBytes,
                           int64_t bytes, TRunContext& run)
{
    TPassReadBack readBack;
    const auto blockLength = static_cast<int64_t>(blockBytes);
    readBack.Blocks = (bytes + blockLength - 1) / blockLength;
    // What the pass left in the cache says nothing about the medium.
    if (!item.IsDirect() && !platform::DropCachedPages(item))
        throw platform::EOSError(errno, "Cannot drop the cached pages of", item.Path());

    TRepeatedBlockComparer comparer(block, blockBytes);
    int64_t at = 0;
    while (at < bytes) {
        TFileSourcePolicy policy;
        policy.StartBytes = startBytes + at;
        policy.EndBytes = startBytes + bytes;
        policy.DirectWhereAligned = false;
        policy.RetryUnitBytes = std::max(kSectorBytes, item.IsDirect() ? platform::DirectIoAlignment(item) : 0);
        TFileSource source(item, blockBytes, policy);
        comparer.SetOffset(at);
        // After a read that failed the transfer starts again at the next
        // block; the progress goes on from there.
        const int64_t base = at;
        TRunContext part([&run, base](int64_t done, int64_t) { return run.Checkpoint(base + done); },
                         run.HasHost() ? &run.Host() : nullptr);
        TTransferOptions options;
        options.BlockBytes = blockBytes;
        options.LimitBytes = bytes - at;
        // The next block comes from the drive while this one is compared.
        options.ReadAheadBytes = blockBytes;
        const TTransferResult result = RunTransfer(source, comparer, options, part);
        switch (result.End) {
        case TTransferEnd::teCancelled:
            readBack.Cancelled = true;
            return readBack;
        case TTransferEnd::teSourceFailed: {
            const int64_t bad = result.AtByte - startBytes;
            if (readBack.ReadError == 0)
                readBack.ReadError = result.Error != 0 ? result.Error : EIO;
            if (item.DeviceGone(result.Error)) {
                // Nothing more can be read: the rest was never shown to be there.
                comparer.NoteBad(bad, bytes);
                readBack.DeviceGone = true;
                at = bytes;
                break;
            }
            const int64_t next = std::min(bytes, (bad / blockLength + 1) * blockLength);
            comparer.NoteBad(bad, next);
            at = next;
            break;
        }
        case TTransferEnd::teEndOfData:
            // The drive ends before the pass did.
            comparer.NoteBad(at + result.Bytes, bytes);
            at = bytes;
            break;
        case TTransferEnd::teLimit:
        case TTransferEnd::teTargetRefused:
        case TTransferEnd::teDifference:
            at = bytes;
            break;
        }
    }
    readBack.FirstBadByte = comparer.FirstBadByte();
    readBack.BadBlocks = comparer.BadBlocks();
    readBack.Differed = comparer.FirstBadDiffered();
    return readBack;
}

namespace {

// The errors of a device or file system that has no discard or trim.
bool NotSupported(int errorCode)
{
    return errorCode == EOPNOTSUPP || errorCode == ENOTTY || errorCode == ENOSYS;
}

} // namespace

TShredRelease ReleaseDeviceBlocks(const platform::TFile& item, int64_t startBytes, int64_t bytes, std::string& detail)
{
    if (item.Kind() != platform::TFileKind::fkBlockDevice || bytes <= 0)
        return rlNoDiscard;
    bool zeroed = false;
    if (const int errorCode = platform::DiscardRange(item, startBytes, bytes, &zeroed)) {
        if (NotSupported(errorCode))
            return rlNoDiscard;
        detail = SystemErrorDetail(item.Path(), errorCode);
        return rlDiscardFailed;
    }
    return zeroed ? rlDiscardedZeroed : rlDiscarded;
}

TShredRelease TrimFreeBlocks(const std::string& root, std::string& detail)
{
    const int errorCode = platform::TrimFreeBlocksOf(root);
    if (errorCode == 0)
        return rlTrimmed;
    if (NotSupported(errorCode))
        return rlNoTrim;
    detail = SystemErrorDetail(root, errorCode);
    return rlTrimFailed;
}
