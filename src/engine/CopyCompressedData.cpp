#include "engine/CopyCompressedData.h"

#include "compression/Decoder.h"
#include "compression/Encoder.h"
#include "engine/DecoderSource.h"
#include "engine/EncoderTarget.h"
#include "engine/FileEndpoints.h"
#include "engine/SparseEndpoints.h"
#include "engine/ImageSource.h"
#include "engine/TeeTarget.h"
#include "engine/TransferLoop.h"
#include "storage/DateTime.h"

#include <algorithm>
#include <exception>
#include <memory>
#include <optional>

using platform::TAccess;
using platform::TDisposition;
using platform::TFile;

namespace {

TFile OpenDestination(const Location& destination)
{
    try {
        return TFile::Open(destination, TAccess::acReadWrite, platform::shNone, TDisposition::dpCreateAlways);
    } catch (const std::exception&) {
        // Devices and volumes cannot be created or emptied; they are overwritten in place.
    }
    return OpenOrRaise(destination, TAccess::acWrite, platform::shNone, TDisposition::dpOpenExisting,
                       kMsgCantOpenDestination);
}

// Runs one clean-up step; its error is kept only when nothing failed before.
template <typename TAction>
void CloseStep(std::exception_ptr& failure, TAction&& step)
{
    try {
        step();
    } catch (...) {
        if (!failure)
            failure = std::current_exception();
    }
}

// The block size of a decompression: gzip and zlib data in 4,096-byte
// blocks, whatever BlockSize says; the other formats in blocks of BlockSize.
size_t DecompressBlockBytes(const IDecoder& reader, int64_t BlockSize)
{
    if (reader.Format() == cfGzip || reader.Format() == cfZlib)
        return kDecompressBlockBytes;
    return CheckedBlockBytes(BlockSize);
}

// A pipe's raw image: the bytes read to tell its content come again from
// what was kept of them, then the pipe goes on.
class TKeptThenPipe : public ITransferSource {
public:
    TKeptThenPipe(TReadBackStream& input, TFileStream& file, size_t blockBytes)
        : FInput(input), FKept(file.Position()), FRest(file.Handle(), blockBytes, PipePolicy()),
          FShift(FKept - FRest.Offset())
    {
    }

    TStep Read(char* buffer, size_t count) override
    {
        size_t got = 0;
        if (FInput.Position() < FKept)
            got = FInput.Read(buffer, std::min<size_t>(count, static_cast<size_t>(FKept - FInput.Position())));
        TStep step{got};
        if (got < count) {
            step = FRest.Read(buffer + got, count - got);
            step.Bytes += got;
            if (step.AtByte >= 0)
                step.AtByte += FShift;
        }
        step.InputBytes = FInput.Position() < FKept ? FInput.Position() : FRest.Offset() + FShift;
        return step;
    }
    bool ReadAheadAllowed() const override { return false; }

private:
    static TFileSourcePolicy PipePolicy()
    {
        TFileSourcePolicy policy;
        policy.FillBlocks = true;
        return policy;
    }

    TReadBackStream& FInput;
    int64_t FKept;
    TFileSource FRest;
    // From the rest's offsets to the image's: a pipe counts from 0 after
    // the bytes kept.
    int64_t FShift;
};

} // namespace

bool CopyCompressedData(const Location& Source, const Location& Destination, bool Compress,
                        TCompressionLevel CompressionLevel, int64_t StartOffset, const std::string& GzipFileName,
                        int64_t MaxBytes, int64_t BlockSize, const TCopyProgressCallback& progress,
                        const TSourceProgressCallback& sourceProgress)
{
    TRunContext run = CopyCallbackRun(progress, sourceProgress);
    return CopyCompressedData(Source, Destination, Compress, CompressionLevel, StartOffset, GzipFileName, MaxBytes,
                              BlockSize, run);
}

bool CopyCompressedData(const Location& Source, const Location& Destination, bool Compress,
                        TCompressionLevel CompressionLevel, int64_t StartOffset, const std::string& GzipFileName,
                        int64_t MaxBytes, int64_t BlockSize, TRunContext& run)
{
    size_t blockBytes = Compress ? CheckedBlockBytes(BlockSize) : kDecompressBlockBytes;
    TFileStream source(OpenOrRaise(Source, TAccess::acRead, platform::shNone, TDisposition::dpOpenExisting,
                                   kMsgCantOpenSource));
    TFileStream destination(OpenDestination(Destination));

    std::optional<TReadBackStream> input;
    std::unique_ptr<IEncoder> encoder;
    std::unique_ptr<IDecoder> reader;
    std::exception_ptr failure;
    try {
        std::optional<TFileSource> raw;
        std::optional<TDecoderSource> decoded;
        std::optional<TEncoderTarget> gzip;
        std::optional<TFileTarget> written;
        TTransferOptions options;
        if (Compress) {
            if (StartOffset < 0 || !source.SetPosition(StartOffset))
                throw EKivError(kMsgCantOpenDestination,
                                Source + ": cannot start reading at byte " + std::to_string(StartOffset));
            if (MaxBytes < 0)
                MaxBytes = source.Size();
            try {
                encoder = NewGzipEncoder(destination, GzipFileName, CurrentDateTime(), CompressionLevel);
            } catch (const EWriteError&) {
                // The header did not get out: nothing more may follow it.
                RaiseIoError(kMsgUnableToWrite, destination.Handle(),
                             destination.LastError() != 0 ? destination.LastError() : ENOSPC);
            }
            gzip.emplace(*encoder, destination);
            raw.emplace(source.Handle(), blockBytes);
        } else {
            input.emplace(source);
            reader = NewDecoder(*input);
            blockBytes = DecompressBlockBytes(*reader, BlockSize);
            // A pipe is read only as far as the copy goes: the user may be
            // feeding it. A decompression with a limit stops where the limit
            // is, so the trailer check sees where reading stopped.
            const bool readAhead = source.Handle().Kind() != platform::TFileKind::fkOther && MaxBytes < 0;
            decoded.emplace(*reader, [&source] { return source.Position(); }, readAhead);
            written.emplace(destination.Handle(), blockBytes, TFileTargetPolicy{TWritePolicy::wpCached});
        }
        options.BlockBytes = blockBytes;
        options.LimitBytes = MaxBytes;
        options.CancelAtStart = false;
        ITransferSource& from = raw ? static_cast<ITransferSource&>(*raw) : *decoded;
        ITransferTarget& to = gzip ? static_cast<ITransferTarget&>(*gzip) : *written;
        RaiseCopyEnding(RunTransfer(from, to, options, run), source.Handle(), destination.Handle());
        // Only a complete image ends its member: after a cancel or a failure
        // the data stays without a trailer, and every reader calls it cut.
        if (gzip) {
            const TStep closed = gzip->Finish();
            if (closed.Stop != TStepStop::ssNone)
                RaiseIoError(kMsgUnableToWrite, destination.Handle(), closed.Error);
        }
    } catch (...) {
        failure = std::current_exception();
        if (encoder)
            encoder->Abandon();
    }

    CloseStep(failure, [&] { FinishDestination(destination.Handle()); });
    if (reader)
        CloseStep(failure, [&] { reader->Close(); });
    CloseStep(failure, [&] { source.Close(); });
    if (failure)
        std::rethrow_exception(failure);
    return true;
}

int64_t CopyImageData(TImageSource& image, const Location& Destination, bool decompress, int64_t BlockSize,
                      const TCopyProgressCallback& progress, const TSourceProgressCallback& sourceProgress,
                      const TWriteStep& written)
{
    TRunContext run = CopyCallbackRun(progress, sourceProgress);
    return CopyImageData(image, Destination, decompress, BlockSize, run, written);
}

int64_t CopyImageData(TImageSource& image, const Location& Destination, bool decompress, int64_t BlockSize,
                      TRunContext& run, const TWriteStep& written)
{
    TFileStream& file = image.File();
    TReadBackStream& input = image.Input();
    std::unique_ptr<IDecoder> reader;
    std::optional<TFileStream> destination;
    std::exception_ptr failure;
    int64_t copied = 0;
    try {
        // An image that cannot be decompressed fails before the drive is touched.
        size_t blockBytes = CheckedBlockBytes(BlockSize);
        if (decompress) {
            reader = NewDecoder(input);
            blockBytes = DecompressBlockBytes(*reader, BlockSize);
        }
        destination.emplace(OpenDestination(Destination));
        // A device takes whole sectors straight to the medium, small blocks
        // (gzip's 4 KiB) gathered into whole MiBs; the tail goes through the
        // cache and the final flush.
        TFileTarget out(destination->Handle(), blockBytes, TFileTargetPolicy{TWritePolicy::wpCopyGathered});

        // A raw image that can be read again is read from its start, past
        // the cache as the raw copy reads it; a pipe gives the bytes its
        // first read took again, then goes on, in whole blocks so every
        // write but the last fits the sectors.
        using platform::TFileKind;
        const TFileKind kind = file.Handle().Kind();
        const bool fromStart =
            !reader && (kind == TFileKind::fkRegular || kind == TFileKind::fkBlockDevice) && file.SetPosition(0);
        // A sparse image's holes are not read; on the drive they are zeroed in place.
        const int64_t imageBytes = fromStart ? file.Handle().Size() : -1;
        const std::optional<TByteRanges> sparse =
            fromStart ? SparseDataOf(file.Handle(), imageBytes) : std::nullopt;
        std::optional<THoleTarget> holes;
        if (sparse)
            holes.emplace(destination->Handle(), *sparse, blockBytes, TWritePolicy::wpCopyGathered);
        TTeeTarget tee(holes ? static_cast<ITransferTarget&>(*holes) : out, written);
        std::unique_ptr<ITransferSource> from;
        if (reader)
            from = std::make_unique<TDecoderSource>(
                *reader, [&file] { return file.Position(); }, kind != TFileKind::fkOther);
        else if (sparse)
            from = std::make_unique<TRangesSource>(file.Handle(), *sparse, imageBytes, blockBytes);
        else if (fromStart)
            from = std::make_unique<TFileSource>(file.Handle(), blockBytes);
        else
            from = std::make_unique<TKeptThenPipe>(input, file, blockBytes);

        TTransferOptions options;
        options.BlockBytes = blockBytes;
        options.CancelAtStart = false;
        const TTransferResult result = RunTransfer(*from, tee, options, run);
        copied = result.Bytes;
        RaiseCopyEnding(result, file.Handle(), destination->Handle());
    } catch (...) {
        failure = std::current_exception();
    }

    if (destination)
        CloseStep(failure, [&] { FinishDestination(destination->Handle()); });
    if (reader)
        CloseStep(failure, [&] { reader->Close(); });
    CloseStep(failure, [&] { image.Close(); });
    if (failure)
        std::rethrow_exception(failure);
    if (reader && reader->IgnoredBytes() > 0)
        image.SetNotice(IgnoredBytesNotice(reader->IgnoredBytes(), reader->Format()));
    return copied;
}
