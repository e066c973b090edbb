#include "engine/FileEndpoints.h"

#include "platform/AlignedBuffer.h"
#include "platform/DirectIo.h"
#include "platform/OSError.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <optional>
#include <unistd.h>

using platform::TFile;
using platform::TFileKind;
using platform::TIoResult;

namespace {

// Bytes gathered for a device before they go out in one direct write.
constexpr size_t kGatherBytes = 1u << 20;
// Blocks at least this large are written to a device as they come.
constexpr size_t kMinDirectBlockBytes = 256u << 10;

// Does the open file take direct transfers of unitBytes in page-aligned buffers?
bool TakesDirect(const TFile& file, size_t unitBytes)
{
    if (!file.IsDirect())
        return false;
    const size_t alignment = platform::DirectIoAlignment(file);
    return alignment != 0 && unitBytes % alignment == 0 && platform::TAlignedBuffer::kAlignment % alignment == 0;
}

// Opens with ffNoBuffering; empty where the file is not opened so or does not
// take the unit. A file system that refuses O_DIRECT at open (EINVAL) is no error.
std::optional<TFile> OpenDirect(const TOpenWithFlags& open, size_t unitBytes)
{
    try {
        TFile direct = open(platform::ffNoBuffering);
        if (TakesDirect(direct, unitBytes))
            return direct;
        direct.Close();
    } catch (const platform::EOSError& error) {
        if (error.ErrorCode() != EINVAL)
            throw;
    }
    return std::nullopt;
}

int64_t StartOf(const TFile& file, int64_t startBytes)
{
    if (startBytes >= 0)
        return startBytes;
    // A pipe has no position; counting from 0 still names the byte.
    const int64_t position = file.Position();
    return position < 0 ? 0 : position;
}

} // namespace

TFile OpenForMediumReads(const TOpenWithFlags& open, size_t unitBytes)
{
    if (auto direct = OpenDirect(open, unitBytes))
        return std::move(*direct);
    TFile cached = open(platform::ffNone);
    if (cached.Fd() >= 0 && !platform::DropCachedPages(cached))
        throw platform::EOSError(errno, "Cannot drop the cached pages of", cached.Path());
    return cached;
}

TFile OpenWriteThrough(const TOpenWithFlags& open, size_t unitBytes)
{
    if (auto direct = OpenDirect(open, unitBytes))
        return std::move(*direct);
    return open(platform::ffWriteThrough);
}

TFileSource::TFileSource(TFile& file, size_t blockBytes, const TFileSourcePolicy& policy)
    : FFile(file), FPolicy(policy), FPositioned(policy.StartBytes >= 0), FNext(StartOf(file, policy.StartBytes))
{
    const TFileKind kind = file.Kind();
    if (!policy.DirectWhereAligned || (kind != TFileKind::fkRegular && kind != TFileKind::fkBlockDevice))
        return;
    const size_t unit = platform::DirectIoAlignment(file);
    const auto fits = [unit](uint64_t bytes) { return unit > 0 && bytes % unit == 0; };
    if (fits(static_cast<uint64_t>(FNext)) && fits(blockBytes) && file.SetDirect(true))
        FDirectUnit = unit;
}

bool TFileSource::ReadAheadAllowed() const
{
    return FFile.Kind() != TFileKind::fkOther;
}

TIoResult TFileSource::Transfer(char* buffer, size_t count)
{
    if (FPositioned)
        return FFile.ReadAt(buffer, count, FNext);
    TIoResult got = FFile.Read(buffer, count);
    while (FPolicy.FillBlocks && got.Ok() && got.Bytes > 0 && got.Bytes < count) {
        const TIoResult more = FFile.Read(buffer + got.Bytes, count - got.Bytes);
        got.Bytes += more.Bytes;
        got.Error = more.Error;
        if (more.Bytes == 0)
            break;
    }
    return got;
}

TIoResult TFileSource::ReadPieces(char* buffer, size_t count, TIoResult first)
{
    const size_t unit = FPolicy.RetryUnitBytes;
    size_t done = first.Bytes / unit * unit;
    while (done < count) {
        const size_t want = std::min(unit, count - done);
        const TIoResult piece = FFile.ReadAt(buffer + done, want, FNext + static_cast<int64_t>(done));
        done += std::min(piece.Bytes, want);
        if (!piece.Ok() || piece.Bytes < want)
            return {done, piece.Error};
    }
    return {count, 0};
}

TStep TFileSource::Read(char* buffer, size_t count)
{
    // Where the source ends: the last read asks what is left, in whole
    // sectors past the cache.
    size_t left = count;
    const bool bounded = FPositioned && FPolicy.EndBytes >= 0;
    if (bounded) {
        if (FNext >= FPolicy.EndBytes) {
            TStep end{0, TStepStop::ssEnd};
            end.InputBytes = FNext;
            return end;
        }
        left = static_cast<size_t>(std::min<int64_t>(static_cast<int64_t>(count), FPolicy.EndBytes - FNext));
        if (left < count) {
            const size_t unit = FFile.IsDirect() ? std::max<size_t>(platform::DirectIoAlignment(FFile), 1) : 1;
            count = std::min(count, (left + unit - 1) / unit * unit);
        }
    }
    TIoResult got = Transfer(buffer, count);
    if (got.Error == EINVAL && FPolicy.Reopen && FFile.IsDirect()) {
        // Through the cache from here on, emptied first so reads still reach
        // the medium; the whole block is read again.
        try {
            FFile.Close();
        } catch (const platform::EOSError&) {
            // Only read: a failed close loses nothing.
        }
        try {
            FFile = FPolicy.Reopen(platform::ffNone);
        } catch (const platform::EOSError& error) {
            return FaultStep(0, error.ErrorCode(), FNext);
        }
        if (!platform::DropCachedPages(FFile))
            return FaultStep(0, errno, FNext);
        got = Transfer(buffer, count);
    }
    const size_t unit = FPolicy.RetryUnitBytes;
    if (FPositioned && unit > 0 && count > unit && (!got.Ok() || got.Bytes < count))
        got = ReadPieces(buffer, count, got);
    // A short read leaves the next one off the sectors.
    if (FDirectUnit > 0 && got.Bytes % FDirectUnit != 0 && FFile.SetDirect(false))
        FDirectUnit = 0;
    // What a read past the end moved, or failed at, is no part of the source.
    if (bounded && got.Bytes >= left)
        got = {left, 0};
    FNext += static_cast<int64_t>(got.Bytes);
    TStep step{got.Bytes};
    step.InputBytes = FNext;
    if (bounded && FNext >= FPolicy.EndBytes)
        step.Stop = TStepStop::ssEnd;
    if (!got.Ok()) {
        step.Stop = TStepStop::ssFault;
        step.Error = got.Error;
        step.AtByte = FNext;
    }
    return step;
}

TFileTarget::TFileTarget(TFile& file, size_t blockBytes, const TFileTargetPolicy& policy)
    : FFile(file), FPolicy(policy), FPositioned(policy.StartBytes >= 0), FNext(StartOf(file, policy.StartBytes))
{
    if (policy.Policy == TWritePolicy::wpWriteThrough) {
        FDirect = file.IsDirect();
        // Turned to the cache by an earlier target (an unaligned tail of the
        // pass before), a file not opened write-through is synced write by write.
        FSyncEachWrite = !FDirect && !file.WritesThrough();
        return;
    }
    if (policy.Policy == TWritePolicy::wpCached || file.Kind() != TFileKind::fkBlockDevice)
        return;
    FUnit = platform::DirectIoAlignment(file);
    if (!Fits(static_cast<size_t>(FNext)))
        return;
    if (policy.Policy == TWritePolicy::wpCopyGathered && blockBytes < kMinDirectBlockBytes) {
        if (Fits(kGatherBytes) && file.SetDirect(true)) {
            FDirect = true;
            FGather = std::make_unique<platform::TAlignedBuffer>(kGatherBytes);
        }
        return;
    }
    FDirect = Fits(blockBytes) && file.SetDirect(true);
}

TFileTarget::~TFileTarget() = default;

TIoResult TFileTarget::Transfer(const char* data, size_t count, int64_t at)
{
    return FPositioned ? FFile.WriteAt(data, count, at) : FFile.Write(data, count);
}

TIoResult TFileTarget::WritePieces(const char* data, size_t count, int64_t at, TIoResult first)
{
    const size_t unit = FPolicy.RetryUnitBytes;
    size_t done = first.Bytes / unit * unit;
    while (done < count) {
        const size_t want = std::min(unit, count - done);
        const TIoResult piece = Transfer(data + done, want, at + static_cast<int64_t>(done));
        done += std::min(piece.Bytes, want);
        if (!piece.Ok() || piece.Bytes < want)
            return {done, piece.Ok() ? ENOSPC : piece.Error};
    }
    return {count, 0};
}

TStep TFileTarget::WriteOut(const char* data, size_t count)
{
    const int64_t at = FNext;
    TIoResult put;
    if (FPolicy.Policy == TWritePolicy::wpWriteThrough) {
        put = Transfer(data, count, at);
        if (put.Error == EINVAL && FDirect) {
            // Direct I/O wants whole sectors; the rest goes through the cache
            // from now on, each write synced at once.
            FDirect = false;
            if (FFile.SetDirect(false)) {
                FSyncEachWrite = true;
                const TIoResult rest =
                    Transfer(data + put.Bytes, count - put.Bytes, at + static_cast<int64_t>(put.Bytes));
                put.Bytes += rest.Bytes;
                put.Error = rest.Error;
            }
        }
        if (put.Bytes > 0 && FSyncEachWrite && ::fdatasync(FFile.Fd()) != 0 && put.Ok())
            put.Error = errno;
    } else {
        if (FDirect && !Fits(count))
            FDirect = !FFile.SetDirect(false);
        put = Transfer(data, count, at);
    }
    const size_t unit = FPolicy.RetryUnitBytes;
    if (FPositioned && unit > 0 && count > unit && (!put.Ok() || put.Bytes < count))
        put = WritePieces(data, count, at, put);
    FNext += static_cast<int64_t>(put.Bytes);
    if (put.Ok() && put.Bytes == count)
        return {count};
    return FaultStep(put.Bytes, put.Ok() ? ENOSPC : put.Error, FNext);
}

TStep TFileTarget::Write(const char* data, size_t count)
{
    if (!FGather)
        return WriteOut(data, count);
    for (size_t done = 0; done < count;) {
        const size_t n = std::min(count - done, kGatherBytes - FGathered);
        std::memcpy(FGather->Data() + FGathered, data + done, n);
        FGathered += n;
        done += n;
        if (FGathered == kGatherBytes) {
            FGathered = 0;
            TStep out = WriteOut(FGather->Data(), kGatherBytes);
            if (out.Stop != TStepStop::ssNone) {
                out.Bytes = done;
                return out;
            }
        }
    }
    return {count};
}

TStep TFileTarget::Drain()
{
    if (FGathered == 0)
        return {};
    const size_t count = FGathered;
    FGathered = 0;
    return WriteOut(FGather->Data(), count);
}

TStep TFileTarget::Flush()
{
    const TStep drained = Drain();
    if (drained.Stop != TStepStop::ssNone)
        return drained;
    if (!FFile.Flush())
        return FaultStep(0, errno, FNext);
    return {};
}

TStep TFileTarget::Finish()
{
    const TStep drained = Drain();
    if (drained.Stop != TStepStop::ssNone)
        return drained;
    return FinishFile(FFile);
}

TStep FinishFile(TFile& file)
{
    // A card may be pulled, or the machine lose power, once success is
    // reported: what was written must be on the medium by then.
    const TFileKind kind = file.Kind();
    if ((kind == TFileKind::fkBlockDevice || kind == TFileKind::fkRegular || kind == TFileKind::fkVirtualVolume) &&
        !file.Flush())
        return FaultStep(0, errno, -1);
    try {
        file.Close();
    } catch (const platform::EOSError& error) {
        return FaultStep(0, error.ErrorCode(), -1);
    }
    return {};
}
