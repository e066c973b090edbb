#include "engine/CopyUsedBlocks.h"

#include "engine/FileEndpoints.h"
#include "engine/SparseEndpoints.h"
#include "engine/TransferLoop.h"

using platform::TAccess;
using platform::TDisposition;
using platform::TFile;

int64_t CopyUsedBlocks(const Location& source, const Location& destination, const TByteRanges& used,
                       int64_t totalBytes, int64_t blockBytes, TRunContext& run)
{
    const size_t block = CheckedBlockBytes(blockBytes);
    TFile src = OpenOrRaise(source, TAccess::acRead, platform::shRead | platform::shWrite,
                            TDisposition::dpOpenExisting, kMsgCantOpenSource);
    TFile dst = OpenOrRaise(destination, TAccess::acWrite, platform::shRead, TDisposition::dpOpenAlways,
                            kMsgCantOpenDestination);
    TRangesSource reader(src, used, totalBytes, block);
    THoleTarget writer(dst, used, block, TWritePolicy::wpCopy);
    TTransferOptions options;
    options.BlockBytes = block;
    options.LimitBytes = totalBytes;
    options.CancelAtStart = false;
    const TTransferResult result = RunTransfer(reader, writer, options, run);
    RaiseCopyEnding(result, src, dst);
    RaiseUnlessFinished(writer.Finish(), dst);
    return result.Bytes;
}
