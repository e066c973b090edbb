#include "verify/CapacityStage.h"

#include "engine/FileEndpoints.h"
#include "engine/RunContext.h"
#include "platform/File.h"
#include "platform/Native.h"
#include "platform/OSError.h"
#include "platform/Translation.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstring>
#include <thread>

namespace {

using platform::MediumIdentity;
using platform::TFile;

// Thorough tests move this much per transfer, so a 32 GB card costs tens of
// thousands of system calls, not tens of millions.
constexpr size_t kTransferBytes = 1048576;

// The bytes i mod 256, and 16 more so a 16-byte piece may start at any multiple of 16.
constexpr std::array<uint8_t, 256 + 16> MakeRamp()
{
    std::array<uint8_t, 256 + 16> ramp{};
    for (size_t i = 0; i < ramp.size(); ++i)
        ramp[i] = static_cast<uint8_t>(i);
    return ramp;
}
constexpr std::array<uint8_t, 256 + 16> kRamp = MakeRamp();

// A block's signature "k=K#", repeated so that 16 bytes can be taken from
// any position within its first repetition.
struct TSignature {
    char Text[64];
    size_t Length = 0;
};

// The signatures of consecutive blocks. The thorough test needs 2048 of them
// per MiB, so the digits are counted up in place rather than formatted
// afresh; negative numbers (from 2^31 blocks on) are formatted each time.
class TSignatureRun {
public:
    explicit TSignatureRun(int32_t first) : FNumber(static_cast<uint32_t>(first)) { Format(); }

    const TSignature& Signature() const { return FSignature; }

    void Next()
    {
        ++FNumber;
        if (static_cast<int32_t>(FNumber) <= 0) {
            Format();
            return;
        }
        CountUp(FDecimal, FDecimalLength, '9');
        CountUp(FHex, FHexLength, 'F');
        Compose();
    }

private:
    static void CountUp(char* digits, size_t& length, char highest)
    {
        for (size_t i = length; i-- > 0;) {
            if (digits[i] == highest) {
                digits[i] = '0';
                continue;
            }
            digits[i] = digits[i] == '9' ? 'A' : static_cast<char>(digits[i] + 1);
            return;
        }
        std::memmove(digits + 1, digits, length++);
        digits[0] = '1';
    }

    void Format()
    {
        FDecimalLength = static_cast<size_t>(
            std::to_chars(FDecimal, FDecimal + sizeof FDecimal, static_cast<int32_t>(FNumber)).ptr - FDecimal);
        FHexLength = static_cast<size_t>(std::to_chars(FHex, FHex + sizeof FHex, FNumber, 16).ptr - FHex);
        std::transform(FHex, FHex + FHexLength, FHex,
                       [](char c) { return static_cast<char>(std::toupper(static_cast<unsigned char>(c))); });
        Compose();
    }

    void Compose()
    {
        char* text = FSignature.Text;
        std::memcpy(text, FDecimal, FDecimalLength);
        text[FDecimalLength] = '=';
        std::memcpy(text + FDecimalLength + 1, FHex, FHexLength);
        const size_t length = FDecimalLength + FHexLength + 2;
        text[length - 1] = '#';
        for (size_t i = length; i < length + 16; ++i)
            text[i] = text[i - length];
        FSignature.Length = length;
    }

    uint32_t FNumber;
    char FDecimal[16];
    size_t FDecimalLength = 0;
    char FHex[16];
    size_t FHexLength = 0;
    TSignature FSignature;
};

uint64_t Load64(const void* at)
{
    uint64_t value;
    std::memcpy(&value, at, sizeof value);
    return value;
}

// Writes the pattern's bytes [begin, end) of a block to out: byte i is
// (i mod 256) XOR the signature's character i mod its length. begin is a
// multiple of 16; 16 bytes are made at a time.
void FillPatternRange(const TSignature& signature, size_t begin, size_t end, uint8_t* out)
{
    const size_t step = 16 % signature.Length;
    size_t at = begin % signature.Length; // i mod the signature's length
    size_t i = begin;
    for (; i + 16 <= end; i += 16, out += 16) {
        const char* s = signature.Text + at;
        const uint8_t* r = kRamp.data() + (i & 255);
        const uint64_t low = Load64(s) ^ Load64(r);
        const uint64_t high = Load64(s + 8) ^ Load64(r + 8);
        std::memcpy(out, &low, 8);
        std::memcpy(out + 8, &high, 8);
        at += step;
        if (at >= signature.Length)
            at -= signature.Length;
    }
    for (; i < end; ++i, ++out) {
        *out = static_cast<uint8_t>(static_cast<uint8_t>(i) ^ static_cast<unsigned char>(signature.Text[at]));
        if (++at == signature.Length)
            at = 0;
    }
}

// How many leading bytes of data match the pattern of a block. The pattern
// is made piece by piece in a buffer that stays in the processor's cache,
// and compared there.
size_t MatchPattern(const TSignature& signature, const uint8_t* data, size_t size)
{
    constexpr size_t kPieceBytes = 4096;
    alignas(64) uint8_t expected[kPieceBytes];
    for (size_t begin = 0; begin < size; begin += kPieceBytes) {
        const size_t count = std::min(kPieceBytes, size - begin);
        FillPatternRange(signature, begin, begin + count, expected);
        if (std::memcmp(data + begin, expected, count) != 0)
            return begin + static_cast<size_t>(std::mismatch(expected, expected + count, data + begin).first - expected);
    }
    return size;
}

// Errors of an open that say the drive is not there (any more).
bool MissingDriveError(int error)
{
    return error == ENOENT || platform::IsDeviceGoneError(error);
}

// After a transfer ended the stage: is the drive no longer there as it was
// opened? A pulled USB drive often answers with EIO first and leaves a moment
// later, so a failure before a device's end waits a little to tell a pulled
// card from a failing one; reaching the end costs one look.
bool DriveGoneAfter(const TFile& device, int error, bool beforeEnd, const std::string& identity)
{
    if (platform::IsDeviceGoneError(error))
        return true;
    const int looks = error != 0 && beforeEnd && device.Kind() == platform::TFileKind::fkBlockDevice ? 10 : 1;
    for (int look = 0; look < looks; ++look) {
        if (look > 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        if (device.DeviceGone(0) || MediumIdentity(device) != identity)
            return true;
    }
    return false;
}

// Opens the volume as every write to a drive does: read-write, not shared.
// Stage 1's writes are on the medium when they return, stage 2's reads come
// from it (FileEndpoints.h decides how).
TFile OpenStageDevice(const std::string& devicePath, bool writeStage, uint32_t blockSize)
{
    const TOpenWithFlags open = [&devicePath](unsigned flags) {
        return TFile::Open(devicePath, platform::TAccess::acReadWrite, platform::shNone,
                           platform::TDisposition::dpOpenExisting, flags);
    };
    return writeStage ? OpenWriteThrough(open, blockSize) : OpenForMediumReads(open, blockSize);
}

// The pattern from any offset of the volume: a block begun before offset is
// made whole and its rest taken.
void FillVerifyRange(int64_t offset, std::span<uint8_t> out, size_t blockBytes)
{
    auto block = static_cast<uint32_t>(offset / static_cast<int64_t>(blockBytes));
    const auto into = static_cast<size_t>(offset % static_cast<int64_t>(blockBytes));
    size_t done = 0;
    if (into != 0) {
        TVerifyBlock whole(blockBytes);
        FillVerifyBlock(static_cast<int32_t>(block++), whole);
        done = std::min(blockBytes - into, out.size());
        std::copy_n(whole.begin() + static_cast<std::ptrdiff_t>(into), done, out.begin());
    }
    FillVerifyBlocks(static_cast<int32_t>(block), out.subspan(done), blockBytes);
}

size_t MatchVerifyRange(int64_t offset, std::span<const uint8_t> data, size_t blockBytes)
{
    const auto into = static_cast<size_t>(offset % static_cast<int64_t>(blockBytes));
    size_t done = 0;
    if (into != 0) {
        // The rest of a block begun before offset, made and held against data.
        done = std::min(blockBytes - into, data.size());
        TVerifyBlock rest(done);
        FillVerifyRange(offset, rest, blockBytes);
        const auto same =
            static_cast<size_t>(std::mismatch(rest.begin(), rest.end(), data.begin()).first - rest.begin());
        if (same < done)
            return same;
    }
    const auto block = static_cast<uint32_t>((offset + static_cast<int64_t>(done)) / static_cast<int64_t>(blockBytes));
    return done + MatchVerifyBlocks(static_cast<int32_t>(block), data.subspan(done), blockBytes);
}

} // namespace

void FillVerifyBlock(int32_t blockNumber, std::span<uint8_t> block)
{
    FillPatternRange(TSignatureRun(blockNumber).Signature(), 0, block.size(), block.data());
}

void FillVerifyBlocks(int32_t firstBlock, std::span<uint8_t> blocks, size_t blockBytes)
{
    TSignatureRun run(firstBlock);
    for (size_t done = 0; done < blocks.size(); done += blockBytes, run.Next())
        FillPatternRange(run.Signature(), 0, std::min(blockBytes, blocks.size() - done), blocks.data() + done);
}

size_t MatchVerifyBlocks(int32_t firstBlock, std::span<const uint8_t> data, size_t blockBytes)
{
    TSignatureRun run(firstBlock);
    for (size_t done = 0; done < data.size(); done += blockBytes, run.Next()) {
        const size_t count = std::min(blockBytes, data.size() - done);
        const size_t matching = MatchPattern(run.Signature(), data.data() + done, count);
        if (matching < count)
            return done + matching;
    }
    return data.size();
}

size_t CapacityTransferBytes(uint32_t blockSize)
{
    return std::max<size_t>(1, kTransferBytes / blockSize) * blockSize;
}

TPatternSource::TFill CapacityPatternFill(uint32_t blockSize)
{
    return [blockSize](char* buffer, size_t count, int64_t offset) {
        FillVerifyRange(offset, std::span<uint8_t>(reinterpret_cast<uint8_t*>(buffer), count), blockSize);
        return true;
    };
}

TComparerTarget::TMatch CapacityPatternMatch(uint32_t blockSize)
{
    return [blockSize](const char* data, size_t count, int64_t offset) {
        return MatchVerifyRange(offset, std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(data), count),
                                blockSize);
    };
}

namespace {

// The device sets the pace: one transfer is made or compared while it moves
// the next.
TTransferOptions StageOptions(uint32_t blockSize)
{
    TTransferOptions options;
    options.BlockBytes = CapacityTransferBytes(blockSize);
    options.ReadAheadBytes = options.BlockBytes;
    return options;
}

} // namespace

TTransferResult WritePatternTransfer(ITransferTarget& volume, uint32_t blockSize, TRunContext& run)
{
    // Made ahead on the loop's helper thread while the device takes the
    // blocks before; nothing is written ahead.
    TPatternSource pattern(CapacityPatternFill(blockSize), true);
    return RunTransfer(pattern, volume, StageOptions(blockSize), run);
}

TTransferResult VerifyPatternTransfer(ITransferSource& volume, uint32_t blockSize, TRunContext& run)
{
    TComparerTarget comparer(CapacityPatternMatch(blockSize));
    return RunTransfer(volume, comparer, StageOptions(blockSize), run);
}

int64_t RunCapacityStage(const std::string& devicePath, bool writeStage, int64_t expectedSize, uint32_t blockSize)
{
    TStageEnd end;
    return RunCapacityStage(devicePath, writeStage, expectedSize, blockSize, end);
}

int64_t RunCapacityStage(const std::string& devicePath, bool writeStage, int64_t expectedSize, uint32_t blockSize,
                         TStageEnd& end)
{
    TRunContext run(Host(), nullptr);
    return RunCapacityStage(devicePath, writeStage, expectedSize, blockSize, end, run);
}

int64_t RunCapacityStage(const std::string& devicePath, bool writeStage, int64_t expectedSize, uint32_t blockSize,
                         TStageEnd& end, TRunContext& outer)
{
    const std::string expectedIdentity = end.Identity;
    end = TStageEnd{};
    if (blockSize == 0)
        return kStageNotOpened;
    const std::unique_ptr<IProgressWindow> progress = outer.Host().CreateProgress();
    progress->Show();
    TFile device;
    try {
        device = OpenStageDevice(devicePath, writeStage, blockSize);
    } catch (const platform::EOSError& error) {
        end.DriveGone = MissingDriveError(error.ErrorCode());
        end.GoneError = error.ErrorCode();
        return kStageNotOpened;
    } catch (const std::runtime_error&) {
        return kStageNotOpened;
    }
    end.Device = device.Path();
    end.Identity = MediumIdentity(device);
    const int64_t volumeBytes = device.Size();
    // Stage 2 reads the medium stage 1 wrote, or none: another card in the
    // reader would be judged for the first one's pattern.
    if (!expectedIdentity.empty() && end.Identity != expectedIdentity) {
        end.DriveGone = true;
        return kStageNotOpened;
    }
    // The run's speed slices lie over the volume opened.
    if (TSpeedTrack* track = outer.SpeedTrack())
        *track = TSpeedTrack(volumeBytes);
    progress->SetMin64(0);
    progress->SetMax64(expectedSize);
    progress->SetPosition64(0);
    progress->SetCaption(writeStage ? Tr("Stage 1/2: Writing") : Tr("Stage 2/2: Reading and verifying"));
    progress->SetShowTimeEstimate(true);

    // Transfers move many pattern blocks at once; where one fails or falls
    // short, its stretch is done again block by block, so the count is the
    // one that block-sized transfers give.
    TRunContext run(outer, progress.get());
    TTransferResult transfer;
    if (writeStage) {
        TFileTargetPolicy policy;
        policy.Policy = TWritePolicy::wpWriteThrough;
        policy.StartBytes = 0;
        policy.RetryUnitBytes = blockSize;
        TFileTarget volume(device, CapacityTransferBytes(blockSize), policy);
        transfer = WritePatternTransfer(volume, blockSize, run);
    } else {
        TFileSourcePolicy policy;
        policy.StartBytes = 0;
        policy.DirectWhereAligned = false;
        policy.RetryUnitBytes = blockSize;
        TFileSource volume(device, CapacityTransferBytes(blockSize), policy);
        transfer = VerifyPatternTransfer(volume, blockSize, run);
    }

    int64_t result = transfer.Bytes;
    // A transfer that failed or fell short (the volume's end too) ended the
    // stage, unless a byte differed first.
    const bool transferEnded = transfer.End == TTransferEnd::teTargetRefused ||
                               transfer.End == TTransferEnd::teSourceFailed ||
                               transfer.End == TTransferEnd::teEndOfData;
    const int error = transferEnded ? transfer.Error : 0;
    const int64_t errorAt = transfer.AtByte >= 0 ? transfer.AtByte : transfer.Bytes;
    const bool beforeEnd = volumeBytes < 0 || errorAt < volumeBytes;
    // A transfer ended by the user's Ctrl+C tells nothing about the drive.
    if (transfer.End == TTransferEnd::teCancelled || error == EINTR) {
        result = kStageCancelled;
    } else if (transferEnded && DriveGoneAfter(device, error, beforeEnd, end.Identity)) {
        end.DriveGone = true;
        end.GoneError = error;
        result = kStageNotOpened;
    } else if (error != 0 && beforeEnd) {
        end.Error = error;
        end.ErrorAt = errorAt;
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
