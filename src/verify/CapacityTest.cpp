#include "verify/CapacityTest.h"

#include "engine/EngineRun.h"
#include "platform/AlignedBuffer.h"
#include "platform/DirectIo.h"
#include "platform/File.h"
#include "platform/OSError.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <optional>

namespace {

using platform::TAlignedBuffer;
using platform::TFile;

// Thorough tests move this much per transfer, so a 32 GB card costs tens of
// thousands of system calls, not tens of millions.
constexpr size_t kTransferBytes = 1048576;

constexpr std::array<uint8_t, 256> MakeRamp()
{
    std::array<uint8_t, 256> ramp{};
    for (size_t i = 0; i < ramp.size(); ++i)
        ramp[i] = static_cast<uint8_t>(i);
    return ramp;
}
constexpr std::array<uint8_t, 256> kRamp = MakeRamp();

// A device that has gone away (pulled, removed) is no end of its data: the
// stage cannot go on, as if it had never been opened.
bool DeviceGone(int error)
{
    return error == ENODEV || error == ENXIO || error == ENOMEDIUM;
}

// Opens the volume as every write to a drive does: read-write, not shared.
// Direct transfers where the target takes them in blocks of this size; else
// writes go through to the device (O_DSYNC) and the cached pages are dropped
// before reading, so either way the reads come from the medium.
TFile OpenStageDevice(const std::string& devicePath, bool writeStage, uint32_t blockSize)
{
    const auto open = [&](unsigned flags) {
        return TFile::Open(devicePath, platform::TAccess::acReadWrite, platform::shNone,
                           platform::TDisposition::dpOpenExisting, flags);
    };
    try {
        TFile direct = open(platform::ffNoBuffering);
        const size_t alignment = platform::DirectIoAlignment(direct);
        if (alignment != 0 && blockSize % alignment == 0)
            return direct;
        direct.Close();
    } catch (const platform::EOSError& error) {
        if (error.ErrorCode() != EINVAL)
            throw;
    }
    TFile buffered = open(writeStage ? platform::ffWriteThrough : platform::ffNone);
    if (!writeStage && !platform::DropCachedPages(buffered))
        throw platform::EOSError(errno, "Cannot drop the cached pages of", devicePath);
    return buffered;
}

// How many leading bytes of actual equal expected.
size_t MatchingPrefix(const uint8_t* actual, const uint8_t* expected, size_t count)
{
    if (std::memcmp(actual, expected, count) == 0)
        return count;
    return static_cast<size_t>(std::mismatch(actual, actual + count, expected).first - actual);
}

// The loop of one stage over an open device. Counts run from the first byte;
// block numbers are 32-bit and wrap into the negative numbers, as both stages
// compute them alike.
class TStage {
public:
    TStage(TFile& device, bool writeStage, uint32_t blockSize)
        : FDevice(device), FWriteStage(writeStage), FBlockBytes(blockSize),
          FBlocksPerTransfer(CapacityTransferBytes(blockSize) / blockSize),
          FExpected(CapacityTransferBytes(blockSize))
    {
        if (!writeStage)
            FReadBack.emplace(FExpected.Size());
    }

    int64_t Count() const { return FCount; }
    bool Gone() const { return FGone; }

    // One transfer at the count; false once the stage has ended.
    bool Step()
    {
        // Where a multi-block transfer failed or fell short, its stretch is
        // done again one block per transfer, as block-sized transfers go.
        const bool single = FBlocksPerTransfer == 1 || FCount < FSingleUntil;
        const size_t blocks = single ? 1 : FBlocksPerTransfer;
        const size_t bytes = blocks * FBlockBytes;
        auto* expected = reinterpret_cast<uint8_t*>(FExpected.Data());
        for (size_t j = 0; j < blocks; ++j)
            FillVerifyBlock(static_cast<int32_t>(FBlock + static_cast<uint32_t>(j)),
                            std::span<uint8_t>(expected + j * FBlockBytes, FBlockBytes));

        platform::TIoResult result;
        size_t good; // bytes that count, before any short transfer, error or difference
        if (FWriteStage) {
            result = FDevice.WriteAt(expected, bytes, FCount);
            good = result.Bytes;
        } else {
            auto* back = reinterpret_cast<uint8_t*>(FReadBack->Data());
            result = FDevice.ReadAt(back, bytes, FCount);
            good = MatchingPrefix(back, expected, result.Bytes);
            if (good < result.Bytes) {
                FCount += static_cast<int64_t>(good);
                return false;
            }
        }
        if (DeviceGone(result.Error)) {
            FGone = true;
            return false;
        }
        if (result.Ok() && result.Bytes == bytes) {
            FCount += static_cast<int64_t>(bytes);
            FBlock += static_cast<uint32_t>(blocks);
            return true;
        }
        if (!single) {
            const size_t whole = good / FBlockBytes;
            FSingleUntil = FCount + static_cast<int64_t>(bytes);
            FCount += static_cast<int64_t>(whole * FBlockBytes);
            FBlock += static_cast<uint32_t>(whole);
            return true;
        }
        FCount += static_cast<int64_t>(good);
        return false;
    }

private:
    TFile& FDevice;
    bool FWriteStage;
    size_t FBlockBytes;
    size_t FBlocksPerTransfer;
    TAlignedBuffer FExpected;
    std::optional<TAlignedBuffer> FReadBack;
    int64_t FCount = 0;
    uint32_t FBlock = 0;
    int64_t FSingleUntil = 0;
    bool FGone = false;
};

} // namespace

void FillVerifyBlock(int32_t blockNumber, std::span<uint8_t> block)
{
    char signature[32];
    char* end = std::to_chars(signature, signature + 12, blockNumber).ptr;
    *end++ = '=';
    char* hex = end;
    end = std::to_chars(hex, signature + 30, static_cast<uint32_t>(blockNumber), 16).ptr;
    std::transform(hex, end, hex, [](char c) { return static_cast<char>(std::toupper(static_cast<unsigned char>(c))); });
    *end++ = '#';
    const size_t length = static_cast<size_t>(end - signature);

    // The signature repeated, by doubling: every copy starts at a multiple of its length.
    uint8_t* out = block.data();
    const size_t size = block.size();
    size_t done = std::min(length, size);
    std::memcpy(out, signature, done);
    while (done < size) {
        const size_t n = std::min(done, size - done);
        std::memcpy(out + done, out, n);
        done += n;
    }
    size_t i = 0;
    for (; i + kRamp.size() <= size; i += kRamp.size())
        for (size_t j = 0; j < kRamp.size(); ++j)
            out[i + j] ^= kRamp[j];
    for (; i < size; ++i)
        out[i] ^= static_cast<uint8_t>(i);
}

size_t CapacityTransferBytes(uint32_t blockSize)
{
    return std::max<size_t>(1, kTransferBytes / blockSize) * blockSize;
}

int64_t RunCapacityStage(const std::string& devicePath, bool writeStage, int64_t expectedSize, uint32_t blockSize)
{
    if (blockSize == 0)
        return kStageNotOpened;
    const std::unique_ptr<IProgressWindow> progress = Host().CreateProgress();
    progress->Show();
    TFile device;
    try {
        device = OpenStageDevice(devicePath, writeStage, blockSize);
    } catch (const std::runtime_error&) {
        return kStageNotOpened;
    }
    progress->SetMin64(0);
    progress->SetMax64(expectedSize);
    progress->SetPosition64(0);
    progress->SetCaption(writeStage ? "Stage 1/2: Writing" : "Stage 2/2: Reading and verifying");
    progress->SetShowTimeEstimate(true);

    TStage stage(device, writeStage, blockSize);
    int64_t result = 0;
    for (;;) {
        if (Checkpoint(*progress, stage.Count())) {
            result = kStageCancelled;
            break;
        }
        if (!stage.Step()) {
            result = stage.Gone() ? kStageNotOpened : stage.Count();
            break;
        }
    }
    if (result >= 0)
        progress->SetPosition64(result);
    // The device's own cache goes to the medium before the next stage reads
    // it. Neither a failed flush nor a failed close changes the count: stage 2
    // reads back what really arrived.
    device.Flush();
    try {
        device.Close();
    } catch (const platform::EOSError&) {
    }
    return result;
}
