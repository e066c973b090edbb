#pragma once
// The two stages of the capacity test and its pattern: stage 1 writes a
// block-numbered pattern across a volume from its first byte until the
// device refuses a write, stage 2 reads it back and compares up to the first
// byte that differs. A counterfeit card accepts writes beyond what it
// stores, so it fails stage 2 where its real capacity ends (or where its
// wrapped writes overwrote the start).
#include "engine/Comparer.h"
#include "engine/PatternSource.h"
#include "engine/TransferLoop.h"

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

// One block of the pattern.
using TVerifyBlock = std::vector<uint8_t>;

constexpr uint32_t kQuickCheckBlockBytes = 1048576;
constexpr uint32_t kThoroughBlockBytes = 512;

// Stage results below 0.
constexpr int64_t kStageNotOpened = -1;
constexpr int64_t kStageCancelled = -2;

// The block size of a test: 1 MiB for the quick check, else 512 bytes.
constexpr uint32_t VerifyBlockBytes(bool quickCheck)
{
    return quickCheck ? kQuickCheckBlockBytes : kThoroughBlockBytes;
}

// Fills the block with the pattern of block blockNumber: byte i is
// (i mod 256) XOR character (i mod length) of the signature "k=K#" (k in
// decimal, K in upper-case hexadecimal of its 32-bit two's complement).
void FillVerifyBlock(int32_t blockNumber, std::span<uint8_t> block);
inline void FillVerifyBlock(int32_t blockNumber, TVerifyBlock& block)
{
    FillVerifyBlock(blockNumber, std::span<uint8_t>(block));
}

// The patterns of consecutive blocks from firstBlock on, blockBytes each (the
// last one cut where blocks ends), as one transfer holds them.
void FillVerifyBlocks(int32_t firstBlock, std::span<uint8_t> blocks, size_t blockBytes);

// How many leading bytes of data match the patterns of consecutive blocks
// from firstBlock on.
size_t MatchVerifyBlocks(int32_t firstBlock, std::span<const uint8_t> data, size_t blockBytes);

// The pattern as the ends of a transfer, counted from the volume's first
// byte: its bytes from any offset (stage 1's source), and how many leading
// bytes of data at an offset are the pattern's (stage 2's comparer).
TPatternSource::TFill CapacityPatternFill(uint32_t blockSize);
TComparerTarget::TMatch CapacityPatternMatch(uint32_t blockSize);

// The transfers of the two stages through the one loop, in transfers of
// CapacityTransferBytes: stage 1 writes the pattern into volume from its
// position until it refuses (teTargetRefused: the error and the first byte
// not taken); stage 2 reads volume from its position and compares until the
// first byte that differs (teDifference), a read that fails
// (teSourceFailed) or its end. A stop asked at a checkpoint, the first one
// before anything moves too, ends either (teCancelled).
TTransferResult WritePatternTransfer(ITransferTarget& volume, uint32_t blockSize, TRunContext& run);
TTransferResult VerifyPatternTransfer(ITransferSource& volume, uint32_t blockSize, TRunContext& run);

// Runs one stage on the volume at devicePath with its own progress window
// (from the engine host) counting up to expectedSize, and returns the bytes
// written (writeStage) or verified from the first byte on, kStageNotOpened
// when the device cannot be opened or is gone, or kStageCancelled. A
// transfer that fails or falls short ends the stage; the count then holds
// the bytes before it, unless the drive turns out to be gone.
//
// The device is opened for reading and writing without sharing (its file
// systems unmounted, then held exclusively). Writes are direct (or
// write-through where the target refuses direct I/O) and reads come from the
// medium, never from the page cache. Transfers move many pattern blocks at
// once; where one fails or falls short, that stretch is done again block by
// block, so the count is the one that block-sized transfers give. Both
// stages run on the one transfer loop (WritePatternTransfer,
// VerifyPatternTransfer) over the device's file endpoints.
int64_t RunCapacityStage(const std::string& devicePath, bool writeStage, int64_t expectedSize, uint32_t blockSize);

// What ended a stage, beyond its count.
struct TStageEnd {
    // The transfer that ended the stage failed before the volume's end, on a
    // drive still there: the system's error and the byte it failed at (the
    // first byte not written or read). Error is 0 when none did; reaching
    // the volume's end is no error.
    int Error = 0;
    int64_t ErrorAt = 0;
    // After a failed or short transfer the drive was no longer there as it
    // was opened (its device gone, its medium pulled, its size or identity
    // changed), or another volume answered when the stage opened it. The
    // stage result is then kStageNotOpened: a pulled card has no capacity.
    bool DriveGone = false;
    int GoneError = 0; // the transfer's error when the drive had gone, if any
    // The native path of the volume opened, and what tells its medium from
    // another. Given on entry (stage 2 takes stage 1's), a volume of another
    // identity counts as the drive removed.
    std::string Device;
    std::string Identity;
};

// RunCapacityStage, telling in end how the stage ended.
int64_t RunCapacityStage(const std::string& devicePath, bool writeStage, int64_t expectedSize, uint32_t blockSize,
                         TStageEnd& end);
// The same inside run: the window comes from the run's host, and a stop
// asked of run stops the stage too.
int64_t RunCapacityStage(const std::string& devicePath, bool writeStage, int64_t expectedSize, uint32_t blockSize,
                         TStageEnd& end, TRunContext& run);

// The bytes one transfer moves: whole blocks, at least one.
size_t CapacityTransferBytes(uint32_t blockSize);
