#pragma once
// The card as a capacity probe sees it: whole blocks (its logical sectors) at
// block addresses. Writes are on the medium and reads come from it, never
// from the page cache: the device is opened for medium reads (direct I/O
// where it takes it), and where it is not direct, Settle writes the cached
// pages out and drops them before the next reads.
#include "platform/AlignedBuffer.h"
#include "platform/File.h"

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

// The block size a probe of the device at path works in: its logical sector
// size (what direct transfers need), 512 for a file that says nothing.
size_t ProbeBlockBytes(const std::string& path);

// Opens the device at path for a probe: read-write and not shared (its file
// systems unmounted first), for medium reads in blocks of blockBytes. Raises
// what TFile::Open raises.
platform::TFile OpenProbeDevice(const std::string& path, size_t blockBytes);

class TProbeMedium {
public:
    TProbeMedium(platform::TFile& device, size_t blockBytes);

    size_t BlockBytes() const { return FBlockBytes; }
    int64_t BlockCount() const { return FBlockCount; }
    const std::string& Path() const { return FDevice.Path(); }

    // Moves count whole blocks from block on. A failed transfer is the
    // error of its first failing part; a drive that has gone raises
    // EKivError::DriveRemoved instead.
    int Read(int64_t block, std::span<uint8_t> into);
    int Write(int64_t block, std::span<const uint8_t> from);
    // What was written is on the medium, not in the device's cache, and the
    // next reads come from the medium. Raises as the transfers do.
    void Settle();

private:
    void RaiseIfGone(int error) const;

    platform::TFile& FDevice;
    size_t FBlockBytes;
    int64_t FBlockCount;
    platform::TAlignedBuffer FBuffer;
};
