/*
 * Runs a used-blocks backup through RunTransfer, with a TRangesSource reading the source. For a
 * raw image a THoleTarget writes the data, and the transfer's ending is raised before the target's
 * finish. For a gzip image a TEncoderTarget writes one gzip member. That path keeps the first
 * failure, abandons the encoder, and still flushes and closes the destination before rethrowing.
 */
#include "engine/CopyUsedBlocks.h"

#include "compression/Encoder.h"
#include "compression/Stream.h"
#include "engine/EncoderTarget.h"
#include "engine/FileEndpoints.h"
#include "engine/SparseEndpoints.h"
#include "engine/TransferLoop.h"
#include "storage/DateTime.h"

#include <exception>
#include <memory>

using platform::TAccess;
using platform::TDisposition;
using platform::TFile;

const char* const kUsedBlocksOnlyComment = "used blocks only";

int64_t CopyUsedBlocks(const Location& source, const Location& destination, const TByteRanges& used,
                       int64_t totalBytes, int64_t blockBytes, TRunContext& run)
{
    const size_t block = CheckedBlockBytes(blockBytes);
    TFile src = OpenOrRaise(source, TAccess::acRead, platform::shRead | platform::shWrite,
                            TDisposition::dpOpenExisting, kMsgCantOpenSource);
    TFile dst = OpenOrRaise(destination, TAccess::acWrite, platform::shRead, TDisposition::dpOpenAlways,
                            kMsgCantOpenDestination);
    // The source reads only the ranges in used that lie inside totalBytes; every other stretch
    // reaches the target as zeros without being read.
    TRangesSource reader(src, used, totalBytes, block);
    THoleTarget writer(dst, used, block, TWritePolicy::wpCopy);
    TTransferOptions options;
    options.BlockBytes = block;
    // The limit stops the copy at the volume's length even where the source device is longer.
    options.LimitBytes = totalBytes;
    // With this off, a stop asked at the first checkpoint acts only after the first block, as in
    // CopyRawData.
    options.CancelAtStart = false;
    const TTransferResult result = RunTransfer(reader, writer, options, run);
    RaiseCopyEnding(result, src, dst);
    RaiseUnlessFinished(writer.Finish(), dst);
    // Falls short of totalBytes when the source ended before it; the caller sets the image's
    // length.
    return result.Bytes;
}

int64_t CopyUsedBlocksCompressed(const Location& source, const Location& destination, const TByteRanges& used,
                                 int64_t totalBytes, TCompressionLevel level, const std::string& gzipName,
                                 int64_t blockBytes, TRunContext& run)
{
    const size_t block = CheckedBlockBytes(blockBytes);
    TFile src = OpenOrRaise(source, TAccess::acRead, platform::shRead | platform::shWrite,
                            TDisposition::dpOpenExisting, kMsgCantOpenSource);
    // Created anew with no sharing, so a gzip image replaces any earlier file; the raw image above
    // keeps an existing file's tail.
    TFileStream dst(OpenOrRaise(destination, TAccess::acWrite, platform::shNone, TDisposition::dpCreateAlways,
                                kMsgCantOpenDestination));
    std::unique_ptr<IEncoder> encoder;
    std::exception_ptr failure;
    int64_t copied = 0;
    try {
        try {
            encoder = NewGzipEncoder(dst, gzipName, CurrentDateTime(), level, kUsedBlocksOnlyComment);
        } catch (const EWriteError&) {
            // The header could not be written; the stream's last error stands for the reason, or
            // no room (ENOSPC) when it recorded none.
            RaiseIoError(kMsgUnableToWrite, dst.Handle(), dst.LastError() != 0 ? dst.LastError() : ENOSPC);
        }
        TEncoderTarget gzip(*encoder, dst);
        TRangesSource reader(src, used, totalBytes, block);
        TTransferOptions options;
        options.BlockBytes = block;
        options.LimitBytes = totalBytes;
        options.CancelAtStart = false;
        const TTransferResult result = RunTransfer(reader, gzip, options, run);
        copied = result.Bytes;
        RaiseCopyEnding(result, src, dst.Handle());
        // Only a complete image gets its trailer: a cut one reads as cut.
        const TStep closed = gzip.Finish();
        // Any stop from finishing means the trailer did not get out, so the image counts as not
        // written.
        if (closed.Stop != TStepStop::ssNone)
            RaiseIoError(kMsgUnableToWrite, dst.Handle(), closed.Error);
    } catch (...) {
        // The first failure is held so that the destination is still flushed and closed, and the
        // encoder is abandoned rather than closed.
        failure = std::current_exception();
        if (encoder)
            encoder->Abandon();
    }
    try {
        FinishDestination(dst.Handle());
    } catch (...) {
        // A failed finish is raised only when nothing failed before it; otherwise the earlier
        // failure wins.
        if (!failure)
            failure = std::current_exception();
    }
    if (failure)
        std::rethrow_exception(failure);
    return copied;
}
