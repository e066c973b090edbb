#include "engine/CopyCompressedData.h"

#include "compression/Decoder.h"
#include "compression/Encoder.h"
#include "engine/CopyImageToCards.h"
#include "engine/DecoderSource.h"
#include "engine/FanOutTarget.h"
#include "engine/EncoderTarget.h"
#include "engine/FileEndpoints.h"
#include "engine/SparseEndpoints.h"
#include "engine/ImageSource.h"
#include "engine/TeeTarget.h"
#include "engine/TransferLoop.h"
#include "platform/Translation.h"
#include "storage/DateTime.h"
#include "storage/Formatting.h"

#include <algorithm>
#include <chrono>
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

// Ends a restore's reading: the decoder, then the image, each closed however
// the copy ended (the first failure kept); raises that failure, or notes the
// bytes the decoder ignored after its data.
void FinishImage(TImageSource& image, IDecoder* reader, std::exception_ptr& failure)
{
    if (reader)
        CloseStep(failure, [&] { reader->Close(); });
    CloseStep(failure, [&] { image.Close(); });
    if (failure)
        std::rethrow_exception(failure);
    if (reader && reader->IgnoredBytes() > 0)
        image.SetNotice(IgnoredBytesNotice(reader->IgnoredBytes(), reader->Format()));
}

// What a restore reads from an image opened beforehand: the decoder's
// output when there is one. A raw image that can be read again is read from
// its start, past the cache as the raw copy reads it; a pipe gives the bytes
// its first read took again, then goes on, in whole blocks so every write but
// the last fits the sectors.
std::unique_ptr<ITransferSource> ImageTransferSource(TImageSource& image, IDecoder* reader, size_t blockBytes)
{
    using platform::TFileKind;
    TFileStream& file = image.File();
    const TFileKind kind = file.Handle().Kind();
    if (reader)
        return std::make_unique<TDecoderSource>(
            *reader, [&file] { return file.Position(); }, kind != TFileKind::fkOther);
    if ((kind == TFileKind::fkRegular || kind == TFileKind::fkBlockDevice) && file.SetPosition(0))
        return std::make_unique<TFileSource>(file.Handle(), blockBytes);
    return std::make_unique<TKeptThenPipe>(image.Input(), file, blockBytes);
}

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
                                Source + ": " + SubstituteParams(Tr("cannot start reading at byte %1"), {StartOffset}));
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

        // A sparse raw image's holes are not read; on the drive they are
        // zeroed in place.
        using platform::TFileKind;
        const TFileKind kind = file.Handle().Kind();
        const bool rereadable =
            !reader && (kind == TFileKind::fkRegular || kind == TFileKind::fkBlockDevice) && file.SetPosition(0);
        const int64_t imageBytes = rereadable ? file.Handle().Size() : -1;
        const std::optional<TByteRanges> sparse =
            rereadable ? SparseDataOf(file.Handle(), imageBytes) : std::nullopt;
        std::optional<THoleTarget> holes;
        if (sparse)
            holes.emplace(destination->Handle(), *sparse, blockBytes, TWritePolicy::wpCopyGathered);
        TTeeTarget tee(holes ? static_cast<ITransferTarget&>(*holes) : out, written);
        const std::unique_ptr<ITransferSource> from =
            sparse ? std::make_unique<TRangesSource>(file.Handle(), *sparse, imageBytes, blockBytes)
                   : ImageTransferSource(image, reader.get(), blockBytes);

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
    FinishImage(image, reader.get(), failure);
    return copied;
}

TCardsCopy CopyImageToCards(TImageSource& image, std::vector<TFile>& cards, bool decompress, const TCardsWatch& watch,
                            const TWriteStep& written)
{
    TFileStream& file = image.File();
    TReadBackStream& input = image.Input();
    std::unique_ptr<IDecoder> reader;
    std::exception_ptr failure;
    TCardsCopy outcome;
    outcome.Cards.resize(cards.size());
    std::vector<std::unique_ptr<TFileTarget>> targets;
    std::unique_ptr<TFanOutTarget> fanOut;
    try {
        size_t blockBytes = kCardsRingSlotBytes;
        if (decompress) {
            reader = NewDecoder(input);
            blockBytes = DecompressBlockBytes(*reader, static_cast<int64_t>(kCardsRingSlotBytes));
        }
        // Every drive is written a whole slot at a time: past the cache where
        // its sectors allow, the image's tail through the cache and the flush.
        std::vector<ITransferTarget*> writers;
        for (TFile& card : cards) {
            targets.push_back(std::make_unique<TFileTarget>(card, kCardsRingSlotBytes, TFileTargetPolicy{}));
            writers.push_back(targets.back().get());
        }
        int64_t imageRead = 0;
        bool stopped = false;
        // Looking at every drive costs more than a 4 KiB block of gzip: the
        // watch is asked a few dozen times a second, which a person's Cancel
        // and a progress display never tell from every block.
        auto lastWatch = std::chrono::steady_clock::now() - std::chrono::seconds(1);
        const auto stop = [&]() {
            const auto now = std::chrono::steady_clock::now();
            if (stopped || !watch || now - lastWatch < std::chrono::milliseconds(20))
                return stopped;
            lastWatch = now;
            // Once asked, the stop holds for the rest of the run.
            stopped = watch(*fanOut, imageRead);
            return stopped;
        };
        fanOut = std::make_unique<TFanOutTarget>(writers, kCardsRingSlotBytes, kCardsRingSlots, stop);
        TTeeTarget tee(*fanOut, written);

        const std::unique_ptr<ITransferSource> from = ImageTransferSource(image, reader.get(), blockBytes);

        TRunContext run([&](int64_t, int64_t inputBytes) {
            if (inputBytes >= 0)
                imageRead = inputBytes;
            if (stop())
                fanOut->Stop();
            return stopped;
        });
        TTransferOptions options;
        options.BlockBytes = blockBytes;
        options.CancelAtStart = false;
        const TTransferResult result = RunTransfer(*from, tee, options, run);
        outcome.ImageBytes = result.Bytes;
        // A stop asked while the last writes were waited for came after the
        // loop's last checkpoint: the drives are short all the same.
        outcome.Cancelled = result.End == TTransferEnd::teCancelled || fanOut->Stopped();
        // A drive's own failure is told per drive; the image's ends them all.
        if (result.End == TTransferEnd::teSourceFailed)
            RaiseIoError(kMsgUnableToRead, file.Handle(), result.Error);
    } catch (...) {
        failure = std::current_exception();
    }
    if (fanOut)
        fanOut->Stop();
    for (size_t i = 0; i < cards.size(); ++i) {
        TCardCopy& card = outcome.Cards[i];
        TStep fault;
        if (fanOut) {
            card.Bytes = fanOut->Written(i);
            if (fanOut->Failed(i))
                fault = fanOut->Fault(i);
        }
        // Whatever happened, what a drive took goes to its medium before the
        // drive is let go.
        if (cards[i].IsOpen()) {
            const TStep finished = FinishFile(cards[i]);
            if (fault.Stop == TStepStop::ssNone)
                fault = finished;
        }
        if (fault.Stop == TStepStop::ssNone)
            continue;
        card.Failed = true;
        try {
            RaiseIoError(kMsgUnableToWrite, cards[i], fault.Error != 0 ? fault.Error : ENOSPC);
        } catch (const EKivError& error) {
            card.Message = error.what();
            card.Detail = error.Detail();
        }
    }
    fanOut.reset();
    FinishImage(image, reader.get(), failure);
    return outcome;
}
