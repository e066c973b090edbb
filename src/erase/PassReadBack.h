#pragma once
// What the shredder does with a drive after its passes: reads a pass back
// from the medium and compares it with the one block the pass repeated, and
// hands the drive's blocks back to a flash controller (discard), or the free
// blocks of a file system (trim).
#include "engine/Endpoints.h"
#include "erase/Shredder.h"

#include <cstddef>
#include <cstdint>
#include <string>

class TRunContext;
namespace platform {
class TFile;
}

// Holds what a transfer brings against a block repeated from offset 0 on,
// and goes on past a difference: it keeps the first bad byte and counts the
// blocks (of the block's length, from offset 0) that hold one.
class TRepeatedBlockComparer : public ITransferTarget {
public:
    // The block stays the caller's and must outlive the comparer.
    TRepeatedBlockComparer(const char* block, size_t blockBytes);

    TStep Write(const char* data, size_t count) override;

    // The offset of the next byte given.
    void SetOffset(int64_t offset) { FOffset = offset; }
    int64_t Offset() const { return FOffset; }
    // Marks [fromByte, toByte) bad (bytes that could not be read).
    void NoteBad(int64_t fromByte, int64_t toByte);

    int64_t FirstBadByte() const { return FFirstBad; }
    int64_t BadBlocks() const { return FBadBlocks; }
    // Was the first bad byte one that differed (not one that could not be read)?
    bool FirstBadDiffered() const { return FFirstDiffered; }

private:
    void NoteBlock(int64_t block);

    const char* FBlock;
    size_t FBlockBytes;
    int64_t FOffset = 0;
    int64_t FFirstBad = -1;
    bool FFirstDiffered = false;
    int64_t FBadBlocks = 0;
    int64_t FLastBadBlock = -1;
};

struct TPassReadBack {
    int64_t FirstBadByte = -1; // from the pass's start; -1: every byte read back as written
    int64_t BadBlocks = 0;
    int64_t Blocks = 0;        // blocks read back in all
    bool Differed = false;     // the first bad byte differed (else it could not be read)
    int ReadError = 0;         // errno of the first read that failed
    bool DeviceGone = false;   // the drive went away while it was read
    bool Cancelled = false;
};

// Reads bytes bytes of item from startBytes on back from the medium (past
// the page cache: direct where item is, else after its cached pages were
// dropped) and compares them with block, repeated from startBytes on. A read
// that fails is narrowed down to the first sector that fails; the blocks
// after it are still read, unless the drive went away. Checkpoints go to run
// with the bytes read back so far; a stop asked there ends it (Cancelled).
// Raises platform::EOSError when the cached pages cannot be dropped.
TPassReadBack ReadBackPass(platform::TFile& item, const char* block, size_t blockBytes, int64_t startBytes,
                           int64_t bytes, TRunContext& run);

// Releases [startBytes, startBytes + bytes) of a block device (BLKDISCARD),
// then asks the device to zero it by punching a hole in it: where that is
// taken, the range reads as zeros. Anything but a block device, or one
// without discard, gives rlNoDiscard.
TShredRelease ReleaseDeviceBlocks(const platform::TFile& item, int64_t startBytes, int64_t bytes, std::string& detail);

// Releases the free blocks of the file system mounted at root (FITRIM).
TShredRelease TrimFreeBlocks(const std::string& root, std::string& detail);
