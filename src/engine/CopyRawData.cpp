#include "engine/CopyRawData.h"

#include "engine/FileEndpoints.h"
#include "engine/TransferLoop.h"
#include "platform/Translation.h"
#include "storage/Formatting.h"
#include "storage/KivError.h"

#include <cstdio>

using platform::TAccess;
using platform::TDisposition;
using platform::TFile;

bool CopyRawData(const Location& source, const Location& destination, int64_t StartOffset, int64_t MaxBytes,
                 int64_t BlockSize, const TCopyProgressCallback& progress)
{
    TRunContext run = CopyCallbackRun(progress, nullptr);
    return CopyRawData(source, destination, StartOffset, MaxBytes, BlockSize, run);
}

bool CopyRawData(const Location& source, const Location& destination, int64_t StartOffset, int64_t MaxBytes,
                 int64_t BlockSize, TRunContext& run)
{
    const size_t blockBytes = CheckedBlockBytes(BlockSize);
    // Declared in opening order, so the destination is released before the
    // source on every path.
    TFile src = OpenOrRaise(source, TAccess::acRead, platform::shRead | platform::shWrite,
                            TDisposition::dpOpenExisting, kMsgCantOpenSource);
    TFile dst = OpenOrRaise(destination, TAccess::acWrite, platform::shRead, TDisposition::dpOpenAlways,
                            kMsgCantOpenDestination);
    const int64_t position = src.Seek(StartOffset, SEEK_SET);
    if (position < 0 || position != StartOffset)
        throw EKivError(kMsgCantOpenDestination,
                        source + ": " + SubstituteParams(Tr("cannot start reading at byte %1"), {StartOffset}));

    // Both ends go past the page cache where the transfers fit the sectors;
    // the last write of an image that does not end on one goes through the
    // cache and the final flush.
    TFileSource reader(src, blockBytes);
    TFileTarget writer(dst, blockBytes);
    TTransferOptions options;
    options.BlockBytes = blockBytes;
    options.LimitBytes = MaxBytes;
    options.CancelAtStart = false;
    RaiseCopyEnding(RunTransfer(reader, writer, options, run), src, dst);
    RaiseUnlessFinished(writer.Finish(), dst);
    return true;
}
