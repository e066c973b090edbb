#include "verify/CapacityTest.h"

#include "engine/EngineRun.h"
#include "platform/AlignedBuffer.h"
#include "platform/DirectIo.h"
#include "platform/File.h"
#include "platform/Mounts.h"
#include "platform/OSError.h"
#include "platform/Sysfs.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <mutex>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <thread>

namespace {

using platform::TAlignedBuffer;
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

// What tells the medium behind an open volume from another: a block
// device's number, its disk's sequence number (raised for every new medium)
// and its size; a virtual volume's file and size. A card pulled from its
// reader leaves a device of 0 bytes; another card put in gets another number.
std::string MediumIdentity(const TFile& device)
{
    struct stat st {};
    if (device.Fd() < 0 || ::fstat(device.Fd(), &st) != 0)
        return "unknown";
    const std::string size = " size " + std::to_string(device.Size());
    if (device.Kind() == platform::TFileKind::fkBlockDevice && S_ISBLK(st.st_mode)) {
        const auto sequence =
            platform::ReadSysNumber(platform::SysBlockDir("/sys", platform::DiskOf(st.st_rdev)) + "/diskseq");
        return "block " + std::to_string(major(st.st_rdev)) + ":" + std::to_string(minor(st.st_rdev)) + " seq " +
               (sequence ? std::to_string(*sequence) : "-") + size;
    }
    return "file " + std::to_string(st.st_dev) + ":" + std::to_string(st.st_ino) + size;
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

// Runs one transfer at a time on a helper thread, so that the pattern is
// built or compared while the device works. The destructor waits for a
// transfer still under way. (A mutex and condition variable: they sleep at
// once, where the standard semaphores spin and steal the CPU the device's
// own kernel threads need.)
class TTransferWorker {
public:
    using TTransfer = std::function<platform::TIoResult()>;

    TTransferWorker() : FThread([this] { Run(); }) {}
    ~TTransferWorker()
    {
        if (FPending)
            Wait();
        {
            std::lock_guard lock(FMutex);
            FQuit = true;
        }
        FChanged.notify_one();
        FThread.join();
    }
    TTransferWorker(const TTransferWorker&) = delete;
    TTransferWorker& operator=(const TTransferWorker&) = delete;

    void Start(TTransfer transfer)
    {
        {
            std::lock_guard lock(FMutex);
            FTransfer = std::move(transfer);
            FHasWork = true;
        }
        FPending = true;
        FChanged.notify_one();
    }
    bool Pending() const { return FPending; }
    platform::TIoResult Wait()
    {
        std::unique_lock lock(FMutex);
        FChanged.wait(lock, [this] { return !FHasWork; });
        FPending = false;
        return FResult;
    }

private:
    void Run()
    {
        std::unique_lock lock(FMutex);
        for (;;) {
            FChanged.wait(lock, [this] { return FHasWork || FQuit; });
            if (FQuit)
                return;
            lock.unlock();
            const platform::TIoResult result = FTransfer();
            lock.lock();
            FResult = result;
            FHasWork = false;
            FChanged.notify_one();
        }
    }

    std::mutex FMutex;
    std::condition_variable FChanged;
    TTransfer FTransfer;
    platform::TIoResult FResult;
    bool FHasWork = false; // a transfer is set and not yet done
    bool FPending = false; // started and not yet waited for (the calling thread's view)
    bool FQuit = false;
    std::thread FThread;
};

// The loop of one stage over an open device. Counts run from the first byte;
// block numbers are 32-bit and wrap into the negative numbers, as both stages
// compute them alike. While the device moves one transfer, the calling
// thread builds the pattern of the next (writing) or compares the previous
// one (reading, one whole transfer ahead); nothing is ever written ahead.
class TStage {
public:
    TStage(TFile& device, bool writeStage, uint32_t blockSize)
        : FDevice(device), FWriteStage(writeStage), FBlockBytes(blockSize),
          FBlocksPerTransfer(CapacityTransferBytes(blockSize) / blockSize),
          FBuffer{TAlignedBuffer(CapacityTransferBytes(blockSize)), TAlignedBuffer(CapacityTransferBytes(blockSize))}
    {
    }

    int64_t Count() const { return FCount; }
    // Did a failed or short transfer end the stage (not a difference)? With
    // its error (0 for a short one) and the first byte it did not move.
    bool TransferEnded() const { return FTransferEnded; }
    int Error() const { return FError; }
    int64_t ErrorAt() const { return FErrorAt; }

    // One transfer at the count; false once the stage has ended.
    bool Step()
    {
        // Where a multi-block transfer failed or fell short, its stretch is
        // done again one block per transfer, as block-sized transfers go.
        const bool single = FBlocksPerTransfer == 1 || FCount < FSingleUntil;
        const size_t blocks = single ? 1 : FBlocksPerTransfer;
        const size_t bytes = blocks * FBlockBytes;
        const int64_t at = FCount;
        // Is the transfer after this one a whole one, if this one goes through?
        const bool wholeNext = FBlocksPerTransfer == 1 || at + static_cast<int64_t>(bytes) >= FSingleUntil;
        const size_t wholeBytes = FBlocksPerTransfer * FBlockBytes;
        uint8_t* current = Buffer(FCurrent);
        uint8_t* next = Buffer(1 - FCurrent);

        platform::TIoResult result;
        size_t good; // bytes that count, before any short transfer, error or difference
        if (FWriteStage) {
            if (!FReady)
                Fill(current, FBlock, blocks);
            FWorker.Start([this, current, bytes, at] { return FDevice.WriteAt(current, bytes, at); });
            if (wholeNext)
                Fill(next, FBlock + static_cast<uint32_t>(blocks), FBlocksPerTransfer);
            result = FWorker.Wait();
            good = result.Bytes;
            FReady = wholeNext;
        } else {
            if (!FWorker.Pending())
                FWorker.Start([this, current, bytes, at] { return FDevice.ReadAt(current, bytes, at); });
            result = FWorker.Wait();
            // Reading ahead is harmless: a stage that ends here drops it.
            if (wholeNext && result.Ok() && result.Bytes == bytes) {
                const int64_t ahead = at + static_cast<int64_t>(bytes);
                FWorker.Start([this, next, wholeBytes, ahead] { return FDevice.ReadAt(next, wholeBytes, ahead); });
            }
            good = Match(current, FBlock, result.Bytes);
            if (good < result.Bytes) {
                FCount += static_cast<int64_t>(good);
                return false;
            }
        }
        // A drive that has gone is not tried block by block.
        if (platform::IsDeviceGoneError(result.Error)) {
            EndByTransfer(result, at);
            return false;
        }
        if (result.Ok() && result.Bytes == bytes) {
            FCount += static_cast<int64_t>(bytes);
            FBlock += static_cast<uint32_t>(blocks);
            if (FReady || FWorker.Pending())
                FCurrent = 1 - FCurrent;
            return true;
        }
        FReady = false;
        if (!single) {
            const size_t whole = good / FBlockBytes;
            FSingleUntil = FCount + static_cast<int64_t>(bytes);
            FCount += static_cast<int64_t>(whole * FBlockBytes);
            FBlock += static_cast<uint32_t>(whole);
            return true;
        }
        FCount += static_cast<int64_t>(good);
        EndByTransfer(result, at);
        return false;
    }

private:
    void EndByTransfer(const platform::TIoResult& result, int64_t at)
    {
        FTransferEnded = true;
        FError = result.Error;
        FErrorAt = at + static_cast<int64_t>(result.Bytes);
    }

    uint8_t* Buffer(int which) const { return reinterpret_cast<uint8_t*>(FBuffer[which].Data()); }

    void Fill(uint8_t* pattern, uint32_t firstBlock, size_t blocks) const
    {
        FillVerifyBlocks(static_cast<int32_t>(firstBlock), std::span<uint8_t>(pattern, blocks * FBlockBytes),
                         FBlockBytes);
    }

    // How many leading bytes of data match the pattern from firstBlock on.
    size_t Match(const uint8_t* data, uint32_t firstBlock, size_t bytes) const
    {
        return MatchVerifyBlocks(static_cast<int32_t>(firstBlock), std::span<const uint8_t>(data, bytes), FBlockBytes);
    }

    TFile& FDevice;
    bool FWriteStage;
    size_t FBlockBytes;
    size_t FBlocksPerTransfer;
    // Writing: the pattern of this transfer and of the next. Reading: what
    // came back, and the next transfer arriving.
    TAlignedBuffer FBuffer[2];
    int FCurrent = 0;
    bool FReady = false; // writing: FBuffer[FCurrent] holds the pattern from FBlock on
    int64_t FCount = 0;
    uint32_t FBlock = 0;
    int64_t FSingleUntil = 0;
    bool FTransferEnded = false;
    int FError = 0;
    int64_t FErrorAt = 0;
    TTransferWorker FWorker; // last: goes first, waiting for its transfer
};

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

int64_t RunCapacityStage(const std::string& devicePath, bool writeStage, int64_t expectedSize, uint32_t blockSize)
{
    TStageEnd end;
    return RunCapacityStage(devicePath, writeStage, expectedSize, blockSize, end);
}

int64_t RunCapacityStage(const std::string& devicePath, bool writeStage, int64_t expectedSize, uint32_t blockSize,
                         TStageEnd& end)
{
    const std::string expectedIdentity = end.Identity;
    end = TStageEnd{};
    if (blockSize == 0)
        return kStageNotOpened;
    const std::unique_ptr<IProgressWindow> progress = Host().CreateProgress();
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
    progress->SetMin64(0);
    progress->SetMax64(expectedSize);
    progress->SetPosition64(0);
    progress->SetCaption(writeStage ? "Stage 1/2: Writing" : "Stage 2/2: Reading and verifying");
    progress->SetShowTimeEstimate(true);

    int64_t result = 0;
    {
        // Gone before the device is closed: its last transfer has ended.
        TStage stage(device, writeStage, blockSize);
        for (;;) {
            if (Checkpoint(*progress, stage.Count())) {
                result = kStageCancelled;
                break;
            }
            if (stage.Step())
                continue;
            result = stage.Count();
            if (!stage.TransferEnded())
                break;
            // A transfer ended by the user's Ctrl+C tells nothing about the drive.
            if (stage.Error() == EINTR) {
                result = kStageCancelled;
                break;
            }
            const bool beforeEnd = volumeBytes < 0 || stage.ErrorAt() < volumeBytes;
            if (DriveGoneAfter(device, stage.Error(), beforeEnd, end.Identity)) {
                end.DriveGone = true;
                end.GoneError = stage.Error();
                result = kStageNotOpened;
            } else if (stage.Error() != 0 && beforeEnd) {
                end.Error = stage.Error();
                end.ErrorAt = stage.ErrorAt();
            }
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
