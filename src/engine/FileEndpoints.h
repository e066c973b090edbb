#pragma once
// An open file, block device or virtual volume as either end of a transfer,
// and how a job's file is opened for the I/O it needs. What goes past the
// page cache is decided here, once for every engine:
// - a copy reads past the cache where its start and blocks fit the sectors
//   (a file or a device), and writes a device so; what does not fit goes
//   through the cache, and Finish flushes it to the medium;
// - writes that must be on the medium when they return (erase passes,
//   capacity stage 1) are direct, else synchronous;
// - reads that must see the medium (capacity stage 2, the read-back after
//   writing) are direct, else through a cache emptied first.
// The file itself stays its opener's: the engine opens it with its own
// messages and sharing, and an end only reads or writes it, and finishes it.
#include "engine/Endpoints.h"
#include "platform/File.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>

namespace platform {
class TAlignedBuffer;
}

// Opens a job's file with the flags an I/O policy picks (platform::TFileFlags).
using TOpenWithFlags = std::function<platform::TFile(unsigned flags)>;

// Opens a file whose reads must come from the medium, never from the page
// cache: direct where the file takes direct transfers of unitBytes in
// page-aligned buffers, else through the cache after its cached pages were
// dropped. Raises what open raises; a failed drop raises platform::EOSError.
platform::TFile OpenForMediumReads(const TOpenWithFlags& open, size_t unitBytes);

// Opens a file for writes that are on the medium when they return: direct
// where it takes direct writes of unitBytes, else synchronous (O_DSYNC, which
// cannot be switched on later). Raises what open raises.
platform::TFile OpenWriteThrough(const TOpenWithFlags& open, size_t unitBytes);

// Ends a file that was written: flushes a file or a device to its medium (a
// card may be pulled once success is reported), then closes it. The fault
// of either; a failed flush leaves the file open, so its owner can still
// tell a pulled card.
TStep FinishFile(platform::TFile& file);

struct TFileSourcePolicy {
    // Read from this offset on, with positioned reads; -1: from the file's
    // own position, in order (a pipe too).
    int64_t StartBytes = -1;
    // Positioned reads end at this offset (the source ends there): nothing
    // past it is read, but what the sectors of a direct read round up to; -1:
    // at the file's end.
    int64_t EndBytes = -1;
    // A copy's source: past the page cache where the file (a regular file or
    // a device) takes the start and the blocks on its sectors. A short read
    // leaves the next off them and goes back to the cache. False: as opened.
    bool DirectWhereAligned = true;
    // A pipe's short reads are put together into whole blocks, so every
    // write but the last fits a device's sectors.
    bool FillBlocks = false;
    // A positioned read of more than this that fails or falls short is read
    // again this much at a time from the first piece it did not complete, so
    // what is delivered is what reads of this size give (0: never). Past the
    // cache it must be a multiple of the file's direct I/O alignment.
    size_t RetryUnitBytes = 0;
    // Where a direct read is refused (EINVAL: a volume whose pieces are not
    // aligned), the file is opened again with this (given ffNone), its cached
    // pages dropped, and the rest read through the cache. Unset: the refusal
    // is a fault.
    TOpenWithFlags Reopen;
};

// Reads a file as a transfer's source. A failed read is a fault at its byte,
// after the bytes it moved; it is never the end of the data. A pipe is never
// read ahead: the user may be feeding it.
class TFileSource : public ITransferSource {
public:
    TFileSource(platform::TFile& file, size_t blockBytes, const TFileSourcePolicy& policy = {});

    TStep Read(char* buffer, size_t count) override;
    bool ReadAheadAllowed() const override;
    // The offset of the next byte to read.
    int64_t Offset() const { return FNext; }

private:
    platform::TIoResult Transfer(char* buffer, size_t count);
    platform::TIoResult ReadPieces(char* buffer, size_t count, platform::TIoResult first);

    platform::TFile& FFile;
    TFileSourcePolicy FPolicy;
    bool FPositioned;
    int64_t FNext;
    size_t FDirectUnit = 0; // the sector size while reading past the cache on our own choice
};

enum class TWritePolicy {
    // Through the page cache; Finish flushes it to the medium.
    wpCached,
    // A copy's destination: a block device takes blocks that fit its sectors
    // straight to the medium (direct I/O); the first that does not (an
    // image's tail) and all after it go through the cache. Files and pipes
    // are written through the cache. Finish flushes to the medium.
    wpCopy,
    // As wpCopy, with blocks below 256 KiB gathered into whole MiBs for a
    // device: a direct write per 4 KiB would wait for the device each time.
    // Gathered bytes count as taken; they reach the device with the next
    // whole MiB, or with Drain.
    wpCopyGathered,
    // Every write is on the medium when it returns (an erase pass, capacity
    // stage 1; the file opened by OpenWriteThrough). A write the direct path
    // refuses (an unaligned tail) goes through the cache, synced at once, as
    // does every write after it.
    wpWriteThrough,
};

struct TFileTargetPolicy {
    TWritePolicy Policy = TWritePolicy::wpCopy;
    // Write from this offset on, with positioned writes; -1: at the file's
    // own position, in order (a pipe too).
    int64_t StartBytes = -1;
    // A positioned write of more than this that fails or falls short is done
    // again this much at a time from the first piece it did not complete, so
    // what is taken is what writes of this size take (0: never). Past the
    // cache it must be a multiple of the file's direct I/O alignment.
    size_t RetryUnitBytes = 0;
};

// Writes a file as a transfer's target. A write that fails or falls short is
// a fault with the system's error (ENOSPC where a device had no room) at the
// first byte not written.
class TFileTarget : public ITransferTarget {
public:
    TFileTarget(platform::TFile& file, size_t blockBytes, const TFileTargetPolicy& policy = {});
    ~TFileTarget() override;

    TStep Write(const char* data, size_t count) override;
    TStep Drain() override;
    // Everything taken so far on the medium, not in its cache (the end of an
    // erase pass): drains, then flushes.
    TStep Flush() override;
    // The end of a transfer that went through: drains, then FinishFile.
    TStep Finish();
    // The offset of the next byte to write.
    int64_t Offset() const { return FNext + static_cast<int64_t>(FGathered); }

private:
    platform::TIoResult Transfer(const char* data, size_t count, int64_t at);
    platform::TIoResult WritePieces(const char* data, size_t count, int64_t at, platform::TIoResult first);
    TStep WriteOut(const char* data, size_t count);
    bool Fits(size_t bytes) const { return FUnit > 0 && bytes % FUnit == 0; }

    platform::TFile& FFile;
    TFileTargetPolicy FPolicy;
    bool FPositioned;
    int64_t FNext;        // where the next write out goes
    size_t FUnit = 0;     // the file's direct I/O granularity
    bool FDirect = false; // writing past the cache
    bool FSyncEachWrite = false;
    std::unique_ptr<platform::TAlignedBuffer> FGather;
    size_t FGathered = 0;
};
