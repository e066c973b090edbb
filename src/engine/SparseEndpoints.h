#pragma once
// Transfers that skip what holds no data: a backup of only the blocks a file
// system uses, and a restore of a sparse image. The source reads only the
// given ranges of its file and delivers zeros between them without reading;
// the target writes the ranges and, between them, has the file zero the
// stretch itself (a hole in an image file; on a device, a discard the kernel
// guarantees reads back as zeros, or a zero-out), writing the zeros only
// where neither is possible. Both split nothing the loop does not: the source
// ends each block at a range's edge, and the target follows the same ranges
// by its own offset, so read-ahead changes nothing.
#include "engine/Endpoints.h"
#include "engine/FileEndpoints.h"
#include "storage/ByteRanges.h"

#include <memory>
#include <optional>
#include <vector>

// Reads the ranges of file up to endBytes; between them, zeros.
class TRangesSource : public ITransferSource {
public:
    TRangesSource(platform::TFile& file, const TByteRanges& data, int64_t endBytes, size_t blockBytes);
    ~TRangesSource() override;

    TStep Read(char* buffer, size_t count) override;

private:
    platform::TFile& FFile;
    const TByteRanges& FData;
    int64_t FEndBytes;
    size_t FBlockBytes;
    int64_t FOffset = 0;
    std::vector<char> FZeros;
    std::unique_ptr<TFileSource> FStretch; // reads the range under way
    int64_t FStretchEnd = -1;
};

// Writes file from its first byte: the bytes within data's ranges as a copy
// writes them (policy), the others zeroed by the file itself where it can.
class THoleTarget : public ITransferTarget {
public:
    THoleTarget(platform::TFile& file, const TByteRanges& data, size_t blockBytes, TWritePolicy policy);
    ~THoleTarget() override;

    TStep Write(const char* data, size_t count) override;
    TStep Drain() override;
    // The end of a transfer that went through: drains, then FinishFile.
    TStep Finish();
    // Bytes the file zeroed itself instead of being written.
    int64_t ZeroedBytes() const { return FZeroedBytes; }

private:
    TStep WriteStretch(const char* data, size_t count);

    platform::TFile& FFile;
    const TByteRanges& FData;
    size_t FBlockBytes;
    TWritePolicy FPolicy;
    int64_t FOffset = 0;
    int64_t FZeroedBytes = 0;
    int64_t FHolesFrom; // a regular file's end when the target began (-1: not a regular file)
    std::unique_ptr<TFileTarget> FStretch; // writes the stretch under way
};

// Makes [offset, offset + length) of a file read as zeros without writing
// them: a hole punched in an image file, on a block device a punched range
// (the kernel discards it where the device guarantees zeros, else writes
// them) or else a zero-out. False where the file can do neither (a virtual
// volume, a file system without holes, a range off the sectors).
bool ZeroRangeInPlace(platform::TFile& file, int64_t offset, int64_t length);

// The stretches of a regular file that hold data (SEEK_DATA, SEEK_HOLE), or
// nullopt when it has no hole before size or cannot tell. The file's position
// is kept.
std::optional<TByteRanges> SparseDataOf(platform::TFile& file, int64_t size);
