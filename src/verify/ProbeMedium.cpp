/*
 * Gives a capacity probe whole-block access to a card. ProbeBlockBytes picks the block size,
 * OpenProbeDevice opens the device read-write and unshared for medium reads, and TProbeMedium
 * moves blocks through one aligned buffer, turning short transfers into error codes and a vanished
 * drive into EKivError::DriveRemoved. Settle is called after writes so that later reads see the
 * medium: a direct device is flushed, and a buffered one has its cached pages dropped.
 */
#include "verify/ProbeMedium.h"

#include "engine/FileEndpoints.h"
#include "platform/DirectIo.h"
#include "platform/OSError.h"
#include "storage/KivError.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace {

// The most one transfer moves.
constexpr size_t kTransferBytes = 1u << 20;

} // namespace

// Only the alignment is wanted here, so the device is opened read-only and shared. An alignment
// outside 512 to 65536, or a failed open, gives 512; a card with 4096-byte sectors gives 4096.
size_t ProbeBlockBytes(const std::string& path)
{
    try {
        const platform::TFile file = platform::TFile::Open(path, platform::TAccess::acRead,
                                                           platform::shRead | platform::shWrite,
                                                           platform::TDisposition::dpOpenExisting);
        const size_t alignment = platform::DirectIoAlignment(file);
        if (alignment >= 512 && alignment <= 65536)
            return alignment;
    } catch (const platform::EOSError&) {
        // The open for the probe itself says why.
    }
    return 512;
}

platform::TFile OpenProbeDevice(const std::string& path, size_t blockBytes)
{
    // The open is passed as a callable that takes flags, so OpenForMediumReads chooses the extra
    // open flags.
    return OpenForMediumReads(
        [&](unsigned flags) {
            return platform::TFile::Open(path, platform::TAccess::acReadWrite, platform::shNone,
                                         platform::TDisposition::dpOpenExisting, flags);
        },
        blockBytes);
}

// The count rounds down to whole blocks: 1000000000 bytes at 4096 gives 244140. The buffer is at
// least one 1 MiB transfer and at least one block.
TProbeMedium::TProbeMedium(platform::TFile& device, size_t blockBytes)
    : FDevice(device), FBlockBytes(blockBytes), FBlockCount(device.Size() / static_cast<int64_t>(blockBytes)),
      FBuffer(std::max(kTransferBytes, blockBytes))
{
    // A negative size means the size query failed; the block count computed from it is never used
    // because the constructor throws.
    if (device.Size() < 0)
        throw EKivError::System(Tr("Unable to read the size of the drive"), device.Path(), errno);
}

void TProbeMedium::RaiseIfGone(int error) const
{
    // Errors the device does not take for a vanished drive are returned to the caller as codes.
    if (error != 0 && FDevice.DeviceGone(error))
        throw EKivError::DriveRemoved(Tr("The drive was removed before the probe finished."), FDevice.Path(), error);
}

int TProbeMedium::Read(int64_t block, std::span<uint8_t> into)
{
    // Chunks are the buffer rounded down to whole blocks. With 4096-byte blocks, a 3 MiB read
    // becomes three 1 MiB device reads at block*4096, +1 MiB and +2 MiB. Callers pass spans of
    // whole blocks.
    const size_t chunk = FBuffer.Size() / FBlockBytes * FBlockBytes;
    for (size_t done = 0; done < into.size(); done += chunk) {
        const size_t bytes = std::min(chunk, into.size() - done);
        const int64_t at = block * static_cast<int64_t>(FBlockBytes) + static_cast<int64_t>(done);
        // Data goes through the aligned buffer rather than straight into the caller's span, which
        // need not be aligned for direct transfers.
        const platform::TIoResult result = FDevice.ReadAt(FBuffer.Data(), bytes, at);
        // Short of the device's end a read of 0 bytes is no end: it failed.
        const int error = result.Ok() && result.Bytes < bytes ? EIO : result.Error;
        if (error != 0) {
            RaiseIfGone(error);
            return error;
        }
        std::memcpy(into.data() + done, FBuffer.Data(), bytes);
    }
    return 0;
}

int TProbeMedium::Write(int64_t block, std::span<const uint8_t> from)
{
    const size_t chunk = FBuffer.Size() / FBlockBytes * FBlockBytes;
    for (size_t done = 0; done < from.size(); done += chunk) {
        const size_t bytes = std::min(chunk, from.size() - done);
        std::memcpy(FBuffer.Data(), from.data() + done, bytes);
        const int64_t at = block * static_cast<int64_t>(FBlockBytes) + static_cast<int64_t>(done);
        const platform::TIoResult result = FDevice.WriteAt(FBuffer.Data(), bytes, at);
        // A write that reports no error but moves fewer bytes than asked counts as ENOSPC.
        const int error = result.Ok() && result.Bytes < bytes ? ENOSPC : result.Error;
        if (error != 0) {
            RaiseIfGone(error);
            return error;
        }
    }
    return 0;
}

void TProbeMedium::Settle()
{
    if (FDevice.IsDirect()) {
        if (!FDevice.Flush()) {
            // errno is kept at once, before RaiseIfGone or building the exception can change it.
            const int error = errno;
            RaiseIfGone(error);
            throw EKivError::System(Tr("Unable to write data to the drive"), FDevice.Path(), error);
        }
        return;
    }
    if (!platform::DropCachedPages(FDevice)) {
        const int error = errno;
        RaiseIfGone(error);
        throw EKivError::System(Tr("Unable to write data to the drive"), FDevice.Path(), error);
    }
}
