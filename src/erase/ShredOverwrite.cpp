// Overwriting a Device path or a file in place, pass by pass.
#include "erase/OverwritePass.h"
#include "erase/ShredCancel.h"
#include "erase/Shredder.h"

#include "engine/FileEndpoints.h"
#include "engine/PatternSource.h"
#include "engine/RunContext.h"
#include "platform/File.h"
#include "platform/FileSystem.h"
#include "platform/Mounts.h"
#include "platform/OSError.h"
#include "storage/Formatting.h"
#include "storage/Geometry.h"

#include <algorithm>
#include <cstring>
#include <sys/stat.h>

bool TShredder::IsRawDevicePath(const std::string& path)
{
    return path.find("\\\\.\\") != std::string::npos;
}

char TShredder::DeviceDriveLetter(const std::string& path)
{
    return platform::IsDevicePath(path) ? path[4] : '\0';
}

int64_t TShredder::GetClusterSize(const std::string& path)
{
    return platform::ClusterSizeOf(path);
}

void TShredder::PollUserCancel(bool& userCancelled)
{
    if (!OnCheckForUserCancel)
        return;
    OnCheckForUserCancel(*this, userCancelled);
    if (userCancelled)
        throw EShredCancelled();
}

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
    const int64_t cluster = GetClusterSize(path);
    const int32_t passes = TotalPasses();
    const bool device = IsRawDevicePath(path);
    bool failed = false;
    bool cancelled = false;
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
        if (OnCheckForUserCancel)
            run.AddStopPoll([this, &userCancelled] {
                OnCheckForUserCancel(*this, userCancelled);
                return userCancelled;
            });
        platform::TFile item;
        // A write or flush that failed: its cause, in the device's words
        // where it went away.
        const auto noteWriteError = [&](int errorCode) {
            NoteFailure(item.DeviceGone(errorCode) ? scDriveRemoved : CauseOfError(errorCode), item.Path(),
                        errorCode);
            failed = true;
        };
        try {
            // Clearing the read-only attribute: the owner may write.
            if (!device)
                if (const auto mode = platform::FileModeOf(path); mode && S_ISREG(*mode))
                    platform::SetFileMode(path, *mode | S_IWUSR);
            int64_t size = -1;
            TPartitionInformation partition{};
            if (device && GetDrivePartitionInfo(DeviceDriveLetter(path), partition))
                size = partition.PartitionLength;

            // A Device path is unmounted and held exclusively; a file is only
            // ever an ordinary one, never a link followed elsewhere.
            const TOpenWithFlags open = [&](unsigned flags) {
                return device ? platform::TFile::Open(path, platform::TAccess::acReadWrite, platform::shNone,
                                                      platform::TDisposition::dpOpenExisting, flags)
                              : platform::OpenOrdinaryFile(path, platform::TAccess::acReadWrite, platform::shNone,
                                                           platform::TDisposition::dpOpenExisting, flags);
            };
            try {
                item = OpenWriteThrough(open, static_cast<size_t>(std::max(IntFileBufferSize, 1)));
            } catch (const platform::EMountCovered& error) {
                NoteFailure(scCovered, error.what());
                failed = true;
            } catch (const platform::EOSError& error) {
                NoteFailure(CauseOfError(error.ErrorCode()), error.what());
                failed = true;
            }
            if (!failed && !device)
                size = item.Size();
            if (!failed && size < 0) {
                // Nothing is written to an item of unknown length.
                NoteFailure(scOther, path + ": its length cannot be read");
                failed = true;
            }
            if (!failed && IntFileBufferSize <= 0) {
                NoteFailure(scOther, "no overwrite block (IntFileBufferSize " + std::to_string(IntFileBufferSize) + ")");
                failed = true;
            }
            if (!failed) {
                // A file is overwritten to the end of its last cluster, its slack included.
                if (size % cluster != 0)
                    size += cluster - size % cluster;
                int64_t start = 0;
                if (segmentOnly) {
                    start = static_cast<int64_t>(IntSegmentOffset);
                    size = std::min(size - start, static_cast<int64_t>(IntSegmentLength));
                }
                progress->SetMin64(0);
                progress->SetMax64(size);
                const std::string title = OnOverwriteDataReq ? std::string("Custom") : MethodTitle(IntMethod);
                TShredBlock block(static_cast<size_t>(IntFileBufferSize));
                for (int32_t pass = 1; pass <= passes && !failed; ++pass) {
                    progress->SetCaption(
                        SubstituteParams("Shredding (%1 pass %2/%3) %4", {title, pass, passes, path}));
                    progress->SetPass(pass, passes);
                    if (OnStartingFileOverwritePass)
                        OnStartingFileOverwritePass(*this, path, pass, passes);
                    if (run.Checkpoint(0))
                        throw EShredCancelled();
                    const std::string noData = "no overwrite data for pass " + std::to_string(pass);
                    // The block is made once a pass, unless the application supplies every block.
                    if (!OnOverwriteDataReq && !GenerateOverwriteData(pass, block)) {
                        NoteFailure(scOther, noData);
                        failed = true;
                        break;
                    }
                    TPatternSource data = OnOverwriteDataReq
                                              ? TPatternSource(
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
                    policy.StartBytes = start;
                    TFileTarget target(item, block.size(), policy);
                    // The pass is on the medium, not in its cache, before the
                    // next begins. Within a larger operation (outer) the last
                    // pass's flush is that operation's, once for all its items.
                    const TTransferResult result =
                        RunOverwritePass(data, target, size, block.size(), pass < passes || !outer, run);
                    switch (result.End) {
                    case TTransferEnd::teCancelled:
                        throw EShredCancelled();
                    case TTransferEnd::teSourceFailed:
                        NoteFailure(scOther, noData);
                        failed = true;
                        break;
                    case TTransferEnd::teTargetRefused:
                    case TTransferEnd::teDifference:
                        noteWriteError(result.Error);
                        break;
                    case TTransferEnd::teEndOfData:
                    case TTransferEnd::teLimit:
                        break;
                    }
                }
                try {
                    item.Close();
                } catch (const platform::EOSError& error) {
                    if (!failed)
                        noteWriteError(error.ErrorCode());
                }
            }
        } catch (const EShredCancelled&) {
            cancelled = true;
        } catch (const std::exception& error) {
            // Anything else that stops the passes is a failure with its cause,
            // never a cancel the user did not ask for.
            NoteFailure(scOther, path + ": " + error.what());
            failed = true;
        }
    }
    if (!leaveItem)
        DestroyFileOrDir(path);
    if (failed)
        return soFailed;
    return cancelled ? soCancelled : soSuccess;
}

TShredOutcome TShredder::DestroyDevice(const std::string& path, bool segmentOnly, bool silent)
{
    ResetFailure();
    if (!IsRawDevicePath(path)) {
        NoteFailure(scOther, path + ": not a drive's device path");
        return soFailed;
    }
    return OverwriteItem(path, segmentOnly, silent, nullptr, true);
}
