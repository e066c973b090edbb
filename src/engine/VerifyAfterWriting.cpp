#include "engine/VerifyAfterWriting.h"

#include "engine/Comparer.h"
#include "engine/EngineErrors.h"
#include "engine/FileEndpoints.h"
#include "engine/RunContext.h"
#include "engine/TransferLoop.h"
#include "platform/DirectIo.h"
#include "platform/File.h"
#include "platform/OSError.h"
#include "platform/Translation.h"
#include "storage/Formatting.h"
#include "storage/KivError.h"

#include <xxhash.h>

#include <algorithm>
#include <memory>

using platform::TFile;

const char* const kVerifyingCaption = TrNoop("Verifying");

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

const char* const kVerifyCapacityAdvice = TrNoop("the card may not hold what it claims: Verify tells its real capacity");

std::string VerificationFailedText(int64_t byte)
{
    return SubstituteParams(Tr("Verification failed at byte %1"), {byte});
}

namespace {

// Bytes per read of the drive: one digest chunk.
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
    return detail + "; " + Tr(kVerifyCapacityAdvice);
}

// Opens the drive to read what reached the medium: past the page cache
// where it takes that, else through the cache emptied first.
TFile OpenForReadBack(const Location& device, const TOpenWithFlags& open)
{
    try {
        return OpenForMediumReads(open, kTransferBytes);
    } catch (const platform::EOSError& error) {
        RaiseFailedAt(0, SystemErrorDetail(device, error.ErrorCode()));
    } catch (const std::exception& error) {
        RaiseFailedAt(0, device + ": " + error.what());
    }
}

// Raises what ended a read-back that did not get through every byte written.
void RaiseReadBackEnding(const TTransferResult& result, const TDigestComparer& comparer, const TFile& file)
{
    switch (result.End) {
    case TTransferEnd::teLimit:
        return;
    case TTransferEnd::teCancelled:
        throw EKivError(kMsgUserCancelled);
    case TTransferEnd::teSourceFailed:
        RaiseFailedAt(result.AtByte, SystemErrorDetail(file.Path(), result.Error));
    case TTransferEnd::teDifference:
        if (comparer.Finding() == TDigestComparer::dfExactByte)
            RaiseFailedAt(result.AtByte,
                          WithNextStep(file.Path() + ": " + Tr("the drive gives back other bytes than were written")));
        RaiseFailedAt(result.AtByte,
                      WithNextStep(file.Path() + ": " +
                                   (comparer.Finding() == TDigestComparer::dfImageChanged
                                        ? Tr("the drive gives back other bytes than were written in the MiB from here; "
                                             "the image read again no longer matches what was written")
                                        : Tr("the drive gives back other bytes than were written in the MiB from here; "
                                             "the image cannot be read again to tell the first"))));
    case TTransferEnd::teEndOfData:
    case TTransferEnd::teTargetRefused:
        break;
    }
    // The drive stopped giving bytes before the image's end.
    RaiseFailedAt(result.Bytes,
                  WithNextStep(file.Path() + ": " + SubstituteParams(Tr("the drive ends after %1 bytes"), {result.Bytes})));
}

} // namespace

void VerifyWrittenData(const Location& device, const TWrittenDigests& written, const TWrittenBytesSource& again,
                       IProgressWindow& progress)
{
    TRunContext run(Host(), &progress);
    VerifyWrittenData(device, written, again, run);
}

void VerifyWrittenData(const Location& device, const TWrittenDigests& written, const TWrittenBytesSource& again,
                       TRunContext& run)
{
    if (IProgressWindow* progress = run.Window()) {
        progress->SetCaption(Tr(kVerifyingCaption));
        progress->SetMin64(0);
        progress->SetMax64(written.Bytes());
        progress->SetPosition64(0);
        progress->SetShowTimeEstimate(true);
        progress->Show();
    }
    const TOpenWithFlags open = [&device](unsigned flags) {
        return TFile::Open(device, platform::TAccess::acRead, platform::shRead | platform::shWrite,
                           platform::TDisposition::dpOpenExisting, flags);
    };
    TFile file = OpenForReadBack(device, open);
    TFileSourcePolicy policy;
    policy.StartBytes = 0;
    policy.EndBytes = written.Bytes();
    policy.DirectWhereAligned = false;
    policy.RetryUnitBytes = std::max(kSectorBytes, file.IsDirect() ? platform::DirectIoAlignment(file) : 0);
    // A direct read refused (a volume whose pieces are not aligned): the
    // rest is read through the cache, emptied first.
    policy.Reopen = open;
    TFileSource source(file, kTransferBytes, policy);
    TDigestComparer comparer(written, again);
    TTransferOptions options;
    options.BlockBytes = kTransferBytes;
    options.LimitBytes = written.Bytes();
    // The next chunk comes from the drive while this one is compared.
    options.ReadAheadBytes = kTransferBytes;
    const TTransferResult result = RunTransfer(source, comparer, options, run);
    if (result.End == TTransferEnd::teEndOfData && result.Bytes >= written.Bytes())
        return;
    RaiseReadBackEnding(result, comparer, file);
}
