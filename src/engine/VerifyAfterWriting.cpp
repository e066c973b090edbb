#include "engine/VerifyAfterWriting.h"

#include "engine/EngineErrors.h"
#include "engine/EngineRun.h"
#include "platform/AlignedBuffer.h"
#include "platform/DirectIo.h"
#include "platform/File.h"
#include "platform/OSError.h"
#include "storage/KivError.h"

#include <xxhash.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

using platform::TFile;

const char* const kVerifyingCaption = "Verifying";

TWrittenDigests::TWrittenDigests() : FState(XXH3_createState(), [](XXH3_state_s* state) { XXH3_freeState(state); })
{
    if (!FState)
        throw std::bad_alloc();
    XXH3_64bits_reset(FState.get());
}

TWrittenDigests::~TWrittenDigests() = default;

void TWrittenDigests::Add(const char* bytes, size_t count)
{
    FBytes += static_cast<int64_t>(count);
    while (count > 0) {
        const size_t take = std::min(count, kChunkBytes - FChunkFill);
        XXH3_64bits_update(FState.get(), bytes, take);
        FChunkFill += take;
        bytes += take;
        count -= take;
        if (FChunkFill == kChunkBytes) {
            FDigests.push_back(XXH3_64bits_digest(FState.get()));
            XXH3_64bits_reset(FState.get());
            FChunkFill = 0;
        }
    }
}

uint64_t TWrittenDigests::Digest(size_t chunk) const
{
    return chunk < FDigests.size() ? FDigests[chunk] : XXH3_64bits_digest(FState.get());
}

uint64_t TWrittenDigests::DigestOf(const void* bytes, size_t count)
{
    return XXH3_64bits(bytes, count);
}

const char* const kVerifyCapacityAdvice = "the card may not hold what it claims: Verify tells its real capacity";

std::string VerificationFailedText(int64_t byte)
{
    return "Verification failed at byte " + std::to_string(byte);
}

namespace {

// Bytes per read of the drive: one digest chunk. The next is read while
// this one is compared, which keeps the drive busy; fresh buffer memory is
// costly on some machines, so two of these are all it takes.
constexpr size_t kTransferBytes = TWrittenDigests::kChunkBytes;
// Where a read fails, the failing spot is narrowed down to pieces of this size.
constexpr size_t kSectorBytes = 512;

[[noreturn]] void RaiseFailedAt(int64_t byte, const std::string& detail)
{
    throw EKivError(VerificationFailedText(byte), detail);
}

// A drive that gives back other bytes, or fewer, than it took is what a
// counterfeit does: the user's next step is to find out what it holds.
std::string WithNextStep(const std::string& detail)
{
    return detail + "; " + kVerifyCapacityAdvice;
}

TFile OpenReadBack(const Location& device, unsigned flags)
{
    try {
        return TFile::Open(device, platform::TAccess::acRead, platform::shRead | platform::shWrite,
                           platform::TDisposition::dpOpenExisting, flags);
    } catch (const platform::EOSError& error) {
        RaiseFailedAt(0, SystemErrorDetail(device, error.ErrorCode()));
    } catch (const std::exception& error) {
        RaiseFailedAt(0, device + ": " + error.what());
    }
}

// Opens the drive through the page cache, after dropping what the cache
// holds of it, so that reads still come from the medium.
TFile OpenBufferedReadBack(const Location& device)
{
    TFile file = OpenReadBack(device, platform::ffNone);
    if (file.Fd() >= 0 && !platform::DropCachedPages(file))
        RaiseFailedAt(0, SystemErrorDetail(device, errno));
    return file;
}

// Opens the drive to read what reached the medium: direct I/O where the
// drive takes it in page-aligned buffers (alignment set to its granularity),
// else buffered (alignment 1).
TFile OpenForReadBack(const Location& device, size_t& alignment)
{
    TFile direct = OpenReadBack(device, platform::ffNoBuffering);
    alignment = direct.IsDirect() ? platform::DirectIoAlignment(direct) : 0;
    if (alignment != 0 && platform::TAlignedBuffer::kAlignment % alignment == 0)
        return direct;
    direct.Close();
    alignment = 1;
    return OpenBufferedReadBack(device);
}

// Reads one transfer at a time on a thread of its own, so the next transfer
// comes from the drive while this one is compared. One thread for the whole
// check: starting a thread per transfer costs more than the read on some
// machines.
class TReadAheadOne {
public:
    explicit TReadAheadOne(TFile& file) : FFile(file), FThread([this] { Loop(); }) {}
    ~TReadAheadOne()
    {
        {
            std::lock_guard<std::mutex> lock(FLock);
            FStop = true;
        }
        FChanged.notify_all();
        FThread.join();
    }
    TReadAheadOne(const TReadAheadOne&) = delete;
    TReadAheadOne& operator=(const TReadAheadOne&) = delete;

    void Start(char* into, size_t count, int64_t at)
    {
        {
            std::lock_guard<std::mutex> lock(FLock);
            FInto = into;
            FCount = count;
            FAt = at;
            FRequested = true;
            FOutstanding = true;
            FDone = false;
        }
        FChanged.notify_all();
    }

    // Waits for the read started last, if one is under way, and gives its
    // result; false when none was started.
    bool Finish(platform::TIoResult& result)
    {
        std::unique_lock<std::mutex> lock(FLock);
        if (!FOutstanding)
            return false;
        FChanged.wait(lock, [this] { return FDone; });
        FDone = false;
        FOutstanding = false;
        result = FResult;
        return true;
    }

private:
    void Loop()
    {
        std::unique_lock<std::mutex> lock(FLock);
        for (;;) {
            FChanged.wait(lock, [this] { return FStop || FRequested; });
            if (FStop)
                return;
            FRequested = false;
            char* into = FInto;
            const size_t count = FCount;
            const int64_t at = FAt;
            lock.unlock();
            const platform::TIoResult result = FFile.ReadAt(into, count, at);
            lock.lock();
            FResult = result;
            FDone = true;
            FChanged.notify_all();
        }
    }

    TFile& FFile;
    std::mutex FLock;
    std::condition_variable FChanged;
    char* FInto = nullptr;
    size_t FCount = 0;
    int64_t FAt = 0;
    bool FRequested = false;  // for the thread to take
    bool FOutstanding = false; // started, not yet finished
    bool FDone = false;
    bool FStop = false;
    platform::TIoResult FResult;
    std::thread FThread;
};

class TReadBack {
public:
    TReadBack(const Location& device, const TWrittenDigests& written, const TWrittenBytesSource& again)
        : FDevice(device), FWritten(written), FAgain(again), FFile(OpenForReadBack(device, FAlignment)),
          FBuffers{platform::TAlignedBuffer(kTransferBytes), platform::TAlignedBuffer(kTransferBytes)},
          FAhead(std::make_unique<TReadAheadOne>(FFile))
    {
    }

    ~TReadBack()
    {
        FAhead.reset();
        try {
            FFile.Close();
        } catch (const platform::EOSError&) {
            // Only read: nothing can be lost by a failed close.
        }
    }

    // Reads and compares the transfer from at; returns the bytes it verified.
    size_t Step(int64_t at)
    {
        const size_t want = static_cast<size_t>(std::min<int64_t>(kTransferBytes, FWritten.Bytes() - at));
        platform::TIoResult got;
        platform::TIoResult ahead;
        if (FAhead->Finish(ahead) && FAheadAt == at) {
            got = ahead;
            FCurrent ^= 1;
        } else {
            got = FFile.ReadAt(Buffer(), RoundUp(want), at);
        }
        if (got.Error == EINVAL && FAlignment > 1) {
            // A direct read refused (a volume whose pieces are not aligned):
            // the rest is read through the cache, emptied first.
            FFile.Close();
            FFile = OpenBufferedReadBack(FDevice);
            FAlignment = 1;
            got = FFile.ReadAt(Buffer(), want, at);
        }
        // The next transfer is read while this one is compared.
        const int64_t next = at + static_cast<int64_t>(want);
        if (got.Ok() && got.Bytes >= want && next < FWritten.Bytes())
            ReadAhead(next);
        size_t valid = std::min(got.Bytes, want);
        int error = got.Error;
        if (error != 0)
            valid = ReadableBytes(at, valid, want, error);
        const size_t compared = CompareChunks(at, valid);
        if (valid == want)
            return want;
        // The drive stopped giving bytes before the image's end; the bytes
        // it gave of the last chunk may already differ.
        FindDifference(at + static_cast<int64_t>(compared), Buffer() + compared, valid - compared);
        const int64_t stop = at + static_cast<int64_t>(valid);
        RaiseFailedAt(stop, error != 0 ? SystemErrorDetail(FFile.Path(), error)
                                       : WithNextStep(FFile.Path() + ": the drive ends after " +
                                                      std::to_string(stop) + " bytes"));
    }

private:
    char* Buffer() { return FBuffers[FCurrent].Data(); }

    void ReadAhead(int64_t at)
    {
        const size_t count = RoundUp(static_cast<size_t>(std::min<int64_t>(kTransferBytes, FWritten.Bytes() - at)));
        FAheadAt = at;
        FAhead->Start(FBuffers[FCurrent ^ 1].Data(), count, at);
    }

    size_t RoundUp(size_t count) const { return (count + FAlignment - 1) / FAlignment * FAlignment; }

    // A read that failed: how many of the transfer's bytes from at can be
    // read, piece by piece from the first that the failed read did not give.
    size_t ReadableBytes(int64_t at, size_t valid, size_t want, int& error)
    {
        const size_t piece = std::max(kSectorBytes, FAlignment);
        valid = valid / piece * piece;
        while (valid < want) {
            const platform::TIoResult got =
                FFile.ReadAt(Buffer() + valid, RoundUp(std::min(piece, want - valid)), at + static_cast<int64_t>(valid));
            if (!got.Ok() || got.Bytes == 0) {
                error = got.Error;
                return valid;
            }
            valid += std::min(got.Bytes, want - valid);
        }
        error = 0;
        return valid;
    }

    // Compares the whole chunks among count bytes read from at (a multiple
    // of the chunk size); returns the bytes they hold. A chunk that differs
    // raises.
    size_t CompareChunks(int64_t at, size_t count)
    {
        size_t done = 0;
        while (done < count) {
            const int64_t chunkStart = at + static_cast<int64_t>(done);
            const size_t chunk = static_cast<size_t>(chunkStart / TWrittenDigests::kChunkBytes);
            const size_t length =
                static_cast<size_t>(std::min<int64_t>(TWrittenDigests::kChunkBytes, FWritten.Bytes() - chunkStart));
            if (done + length > count)
                break;
            const char* bytes = Buffer() + done;
            if (TWrittenDigests::DigestOf(bytes, length) != FWritten.Digest(chunk)) {
                const bool readAgain = FindDifference(chunkStart, bytes, length);
                RaiseFailedAt(chunkStart,
                              WithNextStep(FFile.Path() +
                                           ": the drive gives back other bytes than were written in the MiB from here; " +
                                           (readAgain ? "the image read again no longer matches what was written"
                                                      : "the image cannot be read again to tell the first")));
            }
            done += length;
        }
        return done;
    }

    // Raises at the first of count bytes read back from at that differs from
    // the image read again. Returns whether the image could be read again.
    bool FindDifference(int64_t at, const char* bytes, size_t count)
    {
        if (count == 0 || !FAgain)
            return false;
        std::vector<char> expected(count);
        if (!FAgain(at, expected.data(), count))
            return false;
        const auto differs = std::mismatch(expected.begin(), expected.end(), bytes);
        if (differs.first != expected.end())
            RaiseFailedAt(at + (differs.first - expected.begin()),
                          WithNextStep(FFile.Path() + ": the drive gives back other bytes than were written"));
        return true;
    }

    Location FDevice;
    const TWrittenDigests& FWritten;
    const TWrittenBytesSource& FAgain;
    size_t FAlignment = 1;
    TFile FFile;
    platform::TAlignedBuffer FBuffers[2];
    int FCurrent = 0;
    std::unique_ptr<TReadAheadOne> FAhead; // reads the transfer at FAheadAt into the other buffer
    int64_t FAheadAt = -1;
};

} // namespace

void VerifyWrittenData(const Location& device, const TWrittenDigests& written, const TWrittenBytesSource& again,
                       IProgressWindow& progress)
{
    progress.SetCaption(kVerifyingCaption);
    progress.SetMin64(0);
    progress.SetMax64(written.Bytes());
    progress.SetPosition64(0);
    progress.SetShowTimeEstimate(true);
    progress.Show();
    TReadBack readBack(device, written, again);
    int64_t at = 0;
    while (at < written.Bytes()) {
        if (Checkpoint(progress, at))
            throw EKivError(kMsgUserCancelled);
        at += static_cast<int64_t>(readBack.Step(at));
    }
    if (Checkpoint(progress, at))
        throw EKivError(kMsgUserCancelled);
}
