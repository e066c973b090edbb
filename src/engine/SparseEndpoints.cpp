/*
 * Provides a source and a target that follow a file's data ranges. The source reads only inside
 * the ranges and returns zero blocks for the gaps. The target writes inside the ranges and turns
 * gaps into holes or zeroed space. Both create a plain file source or target for each stretch of
 * data and replace it when the offset jumps. SparseDataOf builds the ranges from what the platform
 * reports.
 */
#include "engine/SparseEndpoints.h"

#include "platform/Native.h"

#include <algorithm>

using platform::TFile;
using platform::TFileKind;

TRangesSource::TRangesSource(TFile& file, const TByteRanges& data, int64_t endBytes, size_t blockBytes)
    : FFile(file), FData(data), FEndBytes(endBytes), FBlockBytes(blockBytes), FZeros(blockBytes, 0)
{
}

TRangesSource::~TRangesSource() = default;

TStep TRangesSource::Read(char* buffer, size_t count)
{
    if (FOffset >= FEndBytes)
        return {0, TStepStop::ssEnd};
    const TByteRanges::TStretch stretch = FData.StretchAt(FOffset, FEndBytes);
    // The read is cut at the stretch's end, so it never crosses from data into a gap.
    const size_t wanted = static_cast<size_t>(std::min<int64_t>(static_cast<int64_t>(count), stretch.End - FOffset));
    if (!stretch.Inside) {
        FOffset += static_cast<int64_t>(wanted);
        // Gaps return FZeros without reading the file.
        TStep zeros{wanted};
        zeros.Data = FZeros.data();
        return zeros;
    }
    // A fresh TFileSource bounded to [FOffset, stretch.End) is made when reading enters a
    // different stretch or the offset has moved.
    if (!FStretch || FStretch->Offset() != FOffset || FStretchEnd != stretch.End) {
        TFileSourcePolicy policy;
        policy.StartBytes = FOffset;
        policy.EndBytes = stretch.End;
        FStretch = std::make_unique<TFileSource>(FFile, FBlockBytes, policy);
        FStretchEnd = stretch.End;
    }
    TStep step = FStretch->Read(buffer, wanted);
    FOffset += static_cast<int64_t>(step.Bytes);
    if (step.Stop == TStepStop::ssEnd || (step.Stop == TStepStop::ssNone && step.Bytes == 0)) {
        // The file ended inside a range it was said to hold: that is its end.
        if (FOffset < stretch.End)
            FEndBytes = FOffset;
        // An early-ended stretch ends the source only at FEndBytes. E.g. data 0..4096 of 8192
        // gives ssNone, and the next read enters the gap.
        step.Stop = FOffset >= FEndBytes ? TStepStop::ssEnd : TStepStop::ssNone;
    }
    step.InputBytes = -1;
    return step;
}

// Only a regular file has an old size; other kinds get -1, so each of their gaps must be zeroed in
// place.
THoleTarget::THoleTarget(TFile& file, const TByteRanges& data, size_t blockBytes, TWritePolicy policy)
    : FFile(file), FData(data), FBlockBytes(blockBytes), FPolicy(policy),
      FHolesFrom(file.Kind() == TFileKind::fkRegular ? file.Size() : -1)
{
}

THoleTarget::~THoleTarget() = default;

TStep THoleTarget::WriteStretch(const char* data, size_t count)
{
    // The stretch target is reused only while writes continue at its offset. The old one is
    // drained first so its buffered bytes land, and a drain fault is returned with no bytes taken.
    if (!FStretch || FStretch->Offset() != FOffset) {
        if (FStretch) {
            const TStep drained = FStretch->Drain();
            if (drained.Stop != TStepStop::ssNone)
                return FaultStep(0, drained.Error, drained.AtByte);
        }
        TFileTargetPolicy policy;
        policy.Policy = FPolicy;
        policy.StartBytes = FOffset;
        FStretch = std::make_unique<TFileTarget>(FFile, FBlockBytes, policy);
    }
    return FStretch->Write(data, count);
}

TStep THoleTarget::Write(const char* data, size_t count)
{
    size_t done = 0;
    while (done < count) {
        const int64_t end = FOffset + static_cast<int64_t>(count - done);
        const TByteRanges::TStretch stretch = FData.StretchAt(FOffset, end);
        // Example: 8192 bytes at offset 0 with data 0..4096 make a 4096-byte data piece, then a
        // 4096-byte gap piece.
        const size_t piece = static_cast<size_t>(stretch.End - FOffset);
        // Past a file's old end there is nothing to punch: it is a hole already.
        if (!stretch.Inside && ((FHolesFrom >= 0 && FOffset >= FHolesFrom) ||
                                ZeroRangeInPlace(FFile, FOffset, static_cast<int64_t>(piece)))) {
            FZeroedBytes += static_cast<int64_t>(piece);
        } else {
            // A gap that cannot be zeroed in place is written out as data.
            TStep written = WriteStretch(data + done, piece);
            if (written.Stop != TStepStop::ssNone) {
                // The bytes of earlier pieces are added to what the stretch took.
                written.Bytes += done;
                return written;
            }
        }
        done += piece;
        FOffset += static_cast<int64_t>(piece);
    }
    return {count};
}

TStep THoleTarget::Drain()
{
    return FStretch ? FStretch->Drain() : TStep{};
}

TStep THoleTarget::Finish()
{
    // A fault in the drain is returned instead of finishing the file.
    const TStep drained = Drain();
    if (drained.Stop != TStepStop::ssNone)
        return drained;
    return FinishFile(FFile);
}

bool ZeroRangeInPlace(TFile& file, int64_t offset, int64_t length)
{
    // An empty range needs nothing. Only regular files and block devices can be zeroed; other
    // kinds give false, so the caller writes the bytes.
    if (length <= 0)
        return true;
    const TFileKind kind = file.Kind();
    if (kind != TFileKind::fkRegular && kind != TFileKind::fkBlockDevice)
        return false;
    return platform::ZeroRangeOf(file, offset, length);
}

std::optional<TByteRanges> SparseDataOf(TFile& file, int64_t size)
{
    const auto ranges = platform::DataRangesOf(file, size);
    // No answer from the platform gives nullopt; an empty list gives empty ranges.
    if (!ranges)
        return std::nullopt;
    TByteRanges data;
    for (const auto& range : *ranges)
        data.Add(range.Offset, range.Length);
    return data;
}
