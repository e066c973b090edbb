// Overwriting a Device path or a file in place, pass by pass.
#include "erase/OverwritePass.h"
#include "erase/PassReadBack.h"
#include "erase/ShredCancel.h"
#include "erase/Shredder.h"

#include "engine/FileEndpoints.h"
#include "engine/VerifyAfterWriting.h"
#include "engine/PatternSource.h"
#include "engine/RunContext.h"
#include "platform/File.h"
#include "platform/FileSystem.h"
#include "platform/Translation.h"
#include "platform/Mounts.h"
#include "platform/OSError.h"
#include "storage/Formatting.h"
#include "storage/Geometry.h"

#include <algorithm>
#include <cstring>
#include <sys/stat.h>

// Matches the prefix anywhere in the text, not only at its start, so any path containing it counts
// as a Device path.
bool TShredder::IsRawDevicePath(const std::string& path)
{
    return path.find("\\\\.\\") != std::string::npos;
}

char TShredder::DeviceDriveLetter(const std::string& path)
{
    // In "\\.\E:" the characters at 0 to 3 are the prefix, so index 4 gives 'E'.
    return platform::IsDevicePath(path) ? path[4] : '\0';
}

int64_t TShredder::GetClusterSize(const std::string& path)
{
    return platform::ClusterSizeOf(path);
}

// With no handler assigned it returns at once and the flag keeps its value; otherwise a flag the
// handler leaves true raises the cancel.
void TShredder::PollUserCancel(bool& userCancelled)
{
    if (!OnCheckForUserCancel)
        return;
    OnCheckForUserCancel(*this, userCancelled);
    if (userCancelled)
        throw EShredCancelled();
}

// Writes bytes of data over the target in blocks of blockBytes. When the whole length went through
// and flush is set, it flushes the target, and a refused flush becomes teTargetRefused with its
// error and byte. Zero or negative bytes write nothing and report teLimit.
TTransferResult RunOverwritePass(ITransferSource& data, ITransferTarget& item, int64_t bytes, size_t blockBytes,
                                 bool flush, TRunContext& run)
{
    TTransferResult result;
    result.End = TTransferEnd::teLimit;
    if (bytes <= 0)
        return result;
    TTransferOptions options;
    options.BlockBytes = blockBytes;
    options.LimitBytes = bytes;
    // The generator an application supplies is called once per write, on
    // this thread; a repeated block is handed on as it is.
    options.ReadAhead = false;
    result = RunTransfer(data, item, options, run);
    // A cancel seen only after the last byte was written does not undo a complete pass, so it
    // counts as reaching the limit.
    if (result.End == TTransferEnd::teCancelled && result.Bytes == bytes)
        result.End = TTransferEnd::teLimit;
    if (result.End == TTransferEnd::teLimit && flush) {
        const TStep flushed = item.Flush();
        if (flushed.Stop != TStepStop::ssNone) {
            result.End = TTransferEnd::teTargetRefused;
            result.Error = flushed.Error;
            result.AtByte = flushed.AtByte;
        }
    }
    return result;
}

TShredOutcome TShredder::OverwriteItem(const std::string& path, bool segmentOnly, bool silent,
                                       IProgressWindow* outer, bool leaveItem)
{
    TShredOutcome outcome = soFailed;
    {
        const auto progress = Host().CreateProgress();
        progress->SetShowTimeEstimate(true);
        if (!silent)
            progress->Show();
        // The cancel poll: this window, the outer one, then the application's.
        TRunContext run(Host(), progress.get());
        if (outer)
            run.AddStopPoll([outer] { return outer->CancelRequested(); });
        bool userCancelled = false;
        // userCancelled outlives every poll of run, so each poll sees what the handler stored at
        // the last one, and a true value stops the transfer.
        if (OnCheckForUserCancel)
            run.AddStopPoll([this, &userCancelled] {
                OnCheckForUserCancel(*this, userCancelled);
                return userCancelled;
            });
        try {
            outcome = OverwritePasses(path, segmentOnly, outer != nullptr, *progress, run);
        } catch (const EShredCancelled&) {
            outcome = soCancelled;
        } catch (const std::exception& error) {
            // Anything else that stops the passes is a failure with its cause,
            // never a cancel the user did not ask for.
            NoteFailure(scOther, path + ": " + error.what());
            outcome = soFailed;
        }
    }
    // A cancelled or failed overwrite still destroys the item when leaveItem is false.
    if (!leaveItem)
        DestroyFileOrDir(path);
    return outcome;
}

TShredOutcome TShredder::OverwritePasses(const std::string& path, bool segmentOnly, bool withinLarger,
                                         IProgressWindow& progress, TRunContext& run)
{
    // Notes the cause, of which only the first is kept, and yields soFailed to return.
    const auto failed = [this](TShredCause cause, const std::string& detail) {
        NoteFailure(cause, detail);
        return soFailed;
    };
    const bool device = IsRawDevicePath(path);
    // Clearing the read-only attribute: the owner may write.
    if (!device)
        if (const auto mode = platform::FileModeOf(path); mode && S_ISREG(*mode))
            platform::SetFileMode(path, *mode | S_IWUSR);
    // Stays -1 for a Device path whose partition information cannot be read, which the length
    // check below turns into a failure.
    int64_t size = -1;
    TPartitionInformation partition{};
    if (device && GetDevicePartitionInfo(path, partition))
        size = partition.PartitionLength;

    // A Device path is unmounted and held exclusively; a file is only ever
    // an ordinary one, never a link followed elsewhere.
    const TOpenWithFlags open = [&](unsigned flags) {
        return device ? platform::TFile::Open(path, platform::TAccess::acReadWrite, platform::shNone,
                                              platform::TDisposition::dpOpenExisting, flags)
                      : platform::OpenOrdinaryFile(path, platform::TAccess::acReadWrite, platform::shNone,
                                                   platform::TDisposition::dpOpenExisting, flags);
    };
    platform::TFile item;
    try {
        // Opened before IntFileBufferSize is checked, hence the floor of one byte; a covered mount
        // and a system error each map to their own cause.
        item = OpenWriteThrough(open, static_cast<size_t>(std::max(IntFileBufferSize, 1)));
    } catch (const platform::EMountCovered& error) {
        return failed(scCovered, error.what());
    } catch (const platform::EOSError& error) {
        return failed(CauseOfError(error.ErrorCode()), error.what());
    }
    if (!device)
        size = item.Size();
    // Nothing is written to an item of unknown length.
    if (size < 0)
        return failed(scOther, path + ": its length cannot be read");
    if (IntFileBufferSize <= 0)
        return failed(scOther, "no overwrite block (IntFileBufferSize " + std::to_string(IntFileBufferSize) + ")");

    // A file is overwritten to the end of its last cluster, its slack included.
    const int64_t cluster = GetClusterSize(path);
    // For a file of 10000 bytes on 4096-byte clusters the remainder 1808 adds 2288, giving 12288;
    // a cluster size of 1 leaves the length as it is.
    if (size % cluster != 0)
        size += cluster - size % cluster;
    int64_t start = 0;
    // The segment runs from IntSegmentOffset to the rounded length or IntSegmentLength bytes
    // later, whichever comes first; where the offset reaches that length no bytes remain and each
    // pass writes nothing.
    if (segmentOnly) {
        start = static_cast<int64_t>(IntSegmentOffset);
        size = std::min(size - start, static_cast<int64_t>(IntSegmentLength));
    }
    progress.SetMin64(0);
    progress.SetMax64(size);
    // With OnOverwriteDataReq assigned, IntMethod is not consulted, so the caption names the data
    // Custom.
    const std::string title = OnOverwriteDataReq ? std::string(Tr("Custom")) : MethodTitle(IntMethod);
    // Zero or fewer passes skip the loop, and the item is only closed.
    const int32_t passes = TotalPasses();
    TShredBlock block(static_cast<size_t>(IntFileBufferSize));
    for (int32_t pass = 1; pass <= passes; ++pass) {
        progress.SetCaption(SubstituteParams(Tr("Shredding (%1 pass %2/%3) %4"), {title, pass, passes, path}));
        progress.SetPass(pass, passes);
        if (OnStartingFileOverwritePass)
            OnStartingFileOverwritePass(*this, path, pass, passes);
        // The stop sources are polled before each pass, so a cancel between passes takes effect
        // before the next pass's data is made.
        if (run.Checkpoint(0))
            throw EShredCancelled();
        // The pass is on the medium, not in its cache, before the next
        // begins. Within a larger operation the last pass's flush is that
        // operation's, once for all its items.
        if (!WritePass(item, block, pass, start, size, pass < passes || !withinLarger, run))
            return soFailed;
        // Only a repeated block can be held against the whole drive.
        const bool readBack = device && !OnOverwriteDataReq &&
                              (IntVerify == svEveryPass || (IntVerify == svLastPass && pass == passes));
        if (readBack) {
            progress.SetCaption(SubstituteParams(Tr("Verifying (%1 pass %2/%3) %4"), {title, pass, passes, path}));
            if (!VerifyPass(item, block, start, size, run))
                return soFailed;
        }
    }
    // Reached only when every pass and read-back succeeded, since any failure returned above; the
    // result and its reason stay for LastRelease and LastReleaseDetail.
    if (device && IntDiscard)
        FRelease = ReleaseDeviceBlocks(item, start, size, FReleaseDetail);
    try {
        // A close that fails is reported like a failed write, with a device that went away told
        // apart.
        item.Close();
    } catch (const platform::EOSError& error) {
        NoteWriteError(item, error.ErrorCode());
        return soFailed;
    }
    return soSuccess;
}

bool TShredder::WritePass(platform::TFile& item, TShredBlock& block, int32_t pass, int64_t startBytes,
                          int64_t bytes, bool flush, TRunContext& run)
{
    const std::string noData = "no overwrite data for pass " + std::to_string(pass);
    // The block is made once a pass, unless the application supplies every block.
    if (!OnOverwriteDataReq && !GenerateOverwriteData(pass, block)) {
        NoteFailure(scOther, noData);
        return false;
    }
    TPatternSource data = OnOverwriteDataReq ? TPatternSource(
                                                   [this, pass, &block](char* buffer, size_t count, int64_t) {
                                                       if (!GenerateOverwriteData(pass, block))
                                                           return false;
                                                       std::memcpy(buffer, block.data(), count);
                                                       return true;
                                                   },
                                                   false)
                                             : TPatternSource(reinterpret_cast<const char*>(block.data()),
                                                              block.size());
    TFileTargetPolicy policy;
    policy.Policy = TWritePolicy::wpWriteThrough;
    policy.StartBytes = startBytes;
    // Writes start at startBytes and go through to the medium, in blocks of the block's length.
    TFileTarget target(item, block.size(), policy);
    const TTransferResult result = RunOverwritePass(data, target, bytes, block.size(), flush, run);
    // A cancel unwinds to OverwriteItem as EShredCancelled, a refused write or a difference is
    // noted with the item's error, and the end of data or the limit completes the pass.
    switch (result.End) {
    case TTransferEnd::teCancelled:
        throw EShredCancelled();
    case TTransferEnd::teSourceFailed:
        NoteFailure(scOther, noData);
        return false;
    case TTransferEnd::teTargetRefused:
    case TTransferEnd::teDifference:
        NoteWriteError(item, result.Error);
        return false;
    case TTransferEnd::teEndOfData:
    case TTransferEnd::teLimit:
        break;
    }
    return true;
}

void TShredder::NoteWriteError(const platform::TFile& item, int errorCode)
{
    // In the device's words where it went away.
    NoteFailure(item.DeviceGone(errorCode) ? scDriveRemoved : CauseOfError(errorCode), item.Path(), errorCode);
}

bool TShredder::VerifyPass(platform::TFile& item, const TShredBlock& block, int64_t startBytes, int64_t bytes,
                           TRunContext& run)
{
    // The repeated block of the pass is compared with every block of the medium from startBytes
    // over bytes.
    const TPassReadBack readBack =
        ReadBackPass(item, reinterpret_cast<const char*>(block.data()), block.size(), startBytes, bytes, run);
    if (readBack.Cancelled)
        throw EShredCancelled();
    if (readBack.FirstBadByte < 0)
        return true;
    // The cause follows what went wrong: the device vanished, it gave back other bytes, or it
    // could not be read. The counts below are stored even when an earlier cause is kept.
    if (readBack.DeviceGone)
        NoteFailure(scDriveRemoved, item.Path(), readBack.ReadError);
    else if (readBack.Differed)
        NoteFailure(scVerifyFailed, item.Path() + ": " + Tr("the drive gives back other bytes than were written") +
                                        "; " + Tr(kVerifyCapacityAdvice));
    else
        NoteFailure(scVerifyFailed, item.Path(), readBack.ReadError);
    // FirstBadByte counts from startBytes, so a bad byte 512 into a segment at 1048576 is recorded
    // as 1049088.
    FFailure.VerifyFailedAtByte = startBytes + readBack.FirstBadByte;
    FFailure.BadBlocks = readBack.BadBlocks;
    FFailure.BlocksVerified = readBack.Blocks;
    FFailure.BlockBytes = static_cast<int64_t>(block.size());
    return false;
}

TShredOutcome TShredder::DestroyDevice(const std::string& path, bool segmentOnly, bool silent)
{
    // Both are cleared so LastFailure and LastRelease describe this call alone, its early refusal
    // included.
    ResetFailure();
    ResetRelease();
    if (!IsRawDevicePath(path)) {
        NoteFailure(scOther, path + ": not a drive's device path");
        return soFailed;
    }
    return OverwriteItem(path, segmentOnly, silent, nullptr, true);
}
