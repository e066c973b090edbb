// Overwriting a Device path or a file in place, pass by pass.
#include "erase/ShredCancel.h"
#include "erase/Shredder.h"

#include "engine/EngineRun.h"
#include "platform/File.h"
#include "platform/FileSystem.h"
#include "platform/Mounts.h"
#include "platform/OSError.h"
#include "platform/WriteThroughFile.h"
#include "storage/Formatting.h"
#include "storage/Geometry.h"

#include <algorithm>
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

TShredOutcome TShredder::OverwriteItem(const std::string& path, bool segmentOnly, bool silent,
                                       IProgressWindow* outer, bool leaveItem)
{
    const int64_t cluster = GetClusterSize(path);
    const int32_t passes = TotalPasses();
    const bool device = IsRawDevicePath(path);
    bool failed = false;
    bool cancelled = false;
    bool userCancelled = false;
    {
        const auto progress = Host().CreateProgress();
        progress->SetShowTimeEstimate(true);
        if (!silent)
            progress->Show();
        const auto poll = [&](int64_t position) {
            if (Checkpoint(*progress, position) || (outer && outer->CancelRequested()))
                throw EShredCancelled();
            PollUserCancel(userCancelled);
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

            platform::TWriteThroughFile item;
            try {
                item = platform::TWriteThroughFile::Open(path, platform::shNone,
                                                         platform::TDisposition::dpOpenExisting, !device);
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
            // A write or flush that failed: its cause, in the device's words
            // where it went away.
            const auto noteWriteError = [&](int errorCode) {
                const std::string& where = item.File().Path();
                NoteFailure(item.File().DeviceGone(errorCode) ? scDriveRemoved : CauseOfError(errorCode), where,
                            errorCode);
                failed = true;
            };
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
                TShredBlock block;
                for (int32_t pass = 1; pass <= passes && !failed; ++pass) {
                    progress->SetCaption(
                        SubstituteParams("Shredding (%1 pass %2/%3) %4", {title, pass, passes, path}));
                    progress->SetPass(pass, passes);
                    if (OnStartingFileOverwritePass)
                        OnStartingFileOverwritePass(*this, path, pass, passes);
                    poll(0);
                    int64_t remaining = size;
                    block.resize(static_cast<size_t>(IntFileBufferSize));
                    // The block is made once a pass, unless the application supplies every block.
                    if (!OnOverwriteDataReq && !GenerateOverwriteData(pass, block)) {
                        NoteFailure(scOther, "no overwrite data for pass " + std::to_string(pass));
                        failed = true;
                    }
                    while (remaining > 0 && !failed) {
                        poll(size - remaining);
                        if (OnOverwriteDataReq && !GenerateOverwriteData(pass, block)) {
                            NoteFailure(scOther, "no overwrite data for pass " + std::to_string(pass));
                            failed = true;
                            break;
                        }
                        const auto chunk = static_cast<size_t>(std::min<int64_t>(IntFileBufferSize, remaining));
                        const platform::TIoResult written =
                            item.WriteAt(block.data(), chunk, start + (size - remaining));
                        if (!written.Ok())
                            noteWriteError(written.Error);
                        remaining -= static_cast<int64_t>(written.Bytes);
                    }
                    // The pass is on the medium, not in its cache, before the next
                    // begins. Within a larger operation (outer) the last pass's
                    // flush is that operation's, once for all its items.
                    if (!failed && size > 0 && (pass < passes || !outer) && !item.Flush())
                        noteWriteError(errno);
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
