#include "engine/CopyCompressedData.h"

#include "compression/FastGzip.h"
#include "compression/ParallelGzip.h"
#include "engine/Decompressor.h"
#include "engine/ImageSource.h"
#include "platform/AlignedBuffer.h"
#include "platform/DirectIo.h"
#include "storage/DateTime.h"

#include <algorithm>
#include <cstring>
#include <exception>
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
template <typename TStep>
void CloseStep(std::exception_ptr& failure, TStep&& step)
{
    try {
        step();
    } catch (...) {
        if (!failure)
            failure = std::current_exception();
    }
}

// The bytes the destination did not take are lost to the member as well.
template <typename TStep>
void WriteToDestination(TFileStream& destination, TStep&& step)
{
    try {
        step();
    } catch (const EWriteError&) {
        RaiseIoError(kMsgUnableToWrite, destination.Handle(),
                     destination.LastError() != 0 ? destination.LastError() : ENOSPC);
    }
}

// The block size of a decompression: gzip and zlib data in 4,096-byte
// blocks, whatever BlockSize says; the other formats in blocks of BlockSize.
size_t DecompressBlockBytes(const TDecompressor& reader, int64_t BlockSize)
{
    if (reader.Format() == cfGzip || reader.Format() == cfZlib)
        return kDecompressBlockBytes;
    return CheckedBlockBytes(BlockSize);
}

// Writes a block to the destination of a decompression or restore.
void WriteBlock(TFileStream& destination, const char* buffer, size_t count)
{
    if (destination.Write(buffer, count) != count)
        RaiseIoError(kMsgUnableToWrite, destination.Handle(),
                     destination.LastError() != 0 ? destination.LastError() : ENOSPC);
}

} // namespace

bool CopyCompressedData(const Location& Source, const Location& Destination, bool Compress,
                        TCompressionLevel CompressionLevel, int64_t StartOffset, const std::string& GzipFileName,
                        int64_t MaxBytes, int64_t BlockSize, const TCopyProgressCallback& progress,
                        const TSourceProgressCallback& sourceProgress)
{
    size_t blockBytes = Compress ? CheckedBlockBytes(BlockSize) : kDecompressBlockBytes;
    TFileStream source(OpenOrRaise(Source, TAccess::acRead, platform::shNone, TDisposition::dpOpenExisting,
                                   kMsgCantOpenSource));
    TFileStream destination(OpenDestination(Destination));

    std::optional<TReadBackStream> input;
    // "Fastest" deflates with ISA-L, quick enough on one core; the other
    // levels use every core where there is more than one, and on one core
    // the member is written as a single deflate run.
    const unsigned cores = UsableCores();
    std::unique_ptr<TGZCompressionStream> writer;
    std::unique_ptr<TParallelGzipWriter> parallel;
    std::unique_ptr<TFastGzipWriter> fast;
    std::optional<TDecompressor> reader;
    std::exception_ptr failure;
    try {
        if (Compress) {
            if (StartOffset < 0 || !source.SetPosition(StartOffset))
                throw EKivError(kMsgCantOpenDestination,
                                Source + ": cannot start reading at byte " + std::to_string(StartOffset));
            if (MaxBytes < 0)
                MaxBytes = source.Size();
            WriteToDestination(destination, [&] {
                if (CompressionLevel == clFastest)
                    fast = std::make_unique<TFastGzipWriter>(destination, GzipFileName, CurrentDateTime());
                else if (cores > 1)
                    parallel = std::make_unique<TParallelGzipWriter>(destination, GzipFileName, CurrentDateTime(),
                                                                     CompressionLevel, cores);
                else
                    writer = std::make_unique<TGZCompressionStream>(destination, GzipFileName, "",
                                                                    CurrentDateTime(), CompressionLevel);
            });
        } else {
            input.emplace(source);
            reader.emplace(*input);
            blockBytes = DecompressBlockBytes(*reader, BlockSize);
        }

        const auto read = [&](char* buffer, size_t count) {
            size_t got = 0;
            if (Compress) {
                got = source.Read(buffer, count);
                if (source.LastError() != 0)
                    RaiseIoError(kMsgUnableToRead, source.Handle(), source.LastError());
            } else {
                got = reader->Read(buffer, count);
            }
            if (sourceProgress)
                sourceProgress(source.Position());
            return TBlockRead{got, false};
        };
        const auto write = [&](const char* buffer, size_t count) {
            if (Compress) {
                WriteToDestination(destination, [&] {
                    if (fast)
                        fast->Write(buffer, count);
                    else if (parallel)
                        parallel->Write(buffer, count);
                    else
                        writer->Write(buffer, count);
                });
                return;
            }
            WriteBlock(destination, buffer, count);
        };
        // A pipe is read only as far as the copy goes: the user may be feeding
        // it. A decompression with a limit stops where the limit is, so the
        // trailer check sees where reading stopped.
        const bool readAhead =
            source.Handle().Kind() != platform::TFileKind::fkOther && (Compress || MaxBytes < 0);
        RunBlockLoop(blockBytes, MaxBytes, read, write, progress, readAhead);
        // Only a complete image ends its member: after a cancel or a failure
        // the data stays without a trailer, and every reader calls it cut.
        WriteToDestination(destination, [&] {
            if (fast)
                fast->Close();
            if (parallel)
                parallel->Close();
            if (writer)
                writer->Close();
        });
    } catch (...) {
        failure = std::current_exception();
        if (fast)
            fast->Abandon();
        if (parallel)
            parallel->Abandon();
        if (writer)
            writer->Abandon();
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
    TFileStream& file = image.File();
    TReadBackStream& input = image.Input();
    std::optional<TDecompressor> reader;
    std::optional<TFileStream> destination;
    std::exception_ptr failure;
    int64_t copied = 0;
    // Small blocks (gzip's 4 KiB) are gathered into whole MiBs for a device:
    // a direct write per 4 KiB would wait for the device each time.
    constexpr size_t kGatherBytes = 1u << 20;
    std::optional<platform::TAlignedBuffer> gather;
    size_t gathered = 0;
    bool directWrite = false;
    int64_t writeUnit = 0; // the destination's direct I/O alignment
    const auto writeGathered = [&] {
        if (gathered == 0)
            return;
        if (directWrite && static_cast<int64_t>(gathered) % writeUnit != 0)
            directWrite = !destination->Handle().SetDirect(false);
        const size_t count = gathered;
        gathered = 0;
        WriteBlock(*destination, gather->Data(), count);
    };
    try {
        // An image that cannot be decompressed fails before the drive is touched.
        size_t blockBytes = CheckedBlockBytes(BlockSize);
        if (decompress) {
            reader.emplace(input);
            blockBytes = DecompressBlockBytes(*reader, BlockSize);
        }
        destination.emplace(OpenDestination(Destination));
        platform::TFile& out = destination->Handle();
        // A device takes whole sectors straight to the medium; the first
        // block that does not fit them (the end of an image, a short
        // decompressed block) goes through the cache and the final flush.
        constexpr size_t kMinDirectBlockBytes = 256u << 10;
        writeUnit = static_cast<int64_t>(platform::DirectIoAlignment(out));
        const auto fits = [writeUnit](size_t bytes) {
            return writeUnit > 0 && static_cast<int64_t>(bytes) % writeUnit == 0;
        };
        if (out.Kind() == platform::TFileKind::fkBlockDevice && fits(kGatherBytes)) {
            if (blockBytes < kMinDirectBlockBytes) {
                directWrite = out.SetDirect(true);
                if (directWrite)
                    gather.emplace(kGatherBytes);
            } else {
                directWrite = fits(blockBytes) && out.SetDirect(true);
            }
        }
        // A raw image that can be read again is read from its start past
        // the cache as well, as the raw copy reads it; a pipe keeps the
        // bytes its first read took.
        platform::TFile& in = file.Handle();
        const bool fromStart = !reader &&
                               (in.Kind() == platform::TFileKind::fkRegular ||
                                in.Kind() == platform::TFileKind::fkBlockDevice) &&
                               file.SetPosition(0);
        const int64_t readUnit = static_cast<int64_t>(platform::DirectIoAlignment(in));
        bool directRead = fromStart && blockBytes >= kMinDirectBlockBytes && readUnit > 0 &&
                          static_cast<int64_t>(blockBytes) % readUnit == 0 && in.SetDirect(true);

        // Raw bytes of a pipe come from what was read already while there is
        // some, then from the pipe itself. A failed read delivers what it
        // moved before the error, then the copy fails, as in CopyRawData.
        int readError = 0;
        const auto read = [&](char* buffer, size_t count) {
            size_t got = 0;
            if (reader) {
                got = reader->Read(buffer, count);
            } else {
                if (!fromStart && input.Position() < file.Position())
                    got = input.Read(buffer, count);
                // Whole blocks, so that every write but the last fits the sectors.
                while (got < count) {
                    if (readError != 0) {
                        if (got > 0)
                            break;
                        RaiseIoError(kMsgUnableToRead, file.Handle(), readError);
                    }
                    // A short read leaves the rest off the sector grid.
                    if (directRead && static_cast<int64_t>(got) % readUnit != 0)
                        directRead = !in.SetDirect(false);
                    const size_t n = file.Read(buffer + got, count - got);
                    readError = file.LastError();
                    if (readError != 0 && n == 0 && got == 0)
                        RaiseIoError(kMsgUnableToRead, file.Handle(), readError);
                    if (n == 0 && readError == 0)
                        break;
                    got += n;
                }
            }
            if (sourceProgress)
                sourceProgress(file.Position());
            return TBlockRead{got, false};
        };
        const auto write = [&](const char* buffer, size_t count) {
            if (written)
                written(buffer, count);
            if (gather) {
                for (size_t done = 0; done < count;) {
                    const size_t n = std::min(count - done, kGatherBytes - gathered);
                    std::memcpy(gather->Data() + gathered, buffer + done, n);
                    gathered += n;
                    done += n;
                    if (gathered == kGatherBytes)
                        writeGathered();
                }
                return;
            }
            if (directWrite && !fits(count))
                directWrite = !out.SetDirect(false);
            WriteBlock(*destination, buffer, count);
        };
        // A pipe is read only as far as the copy goes: the user may be feeding it.
        copied = RunBlockLoop(blockBytes, -1, read, write, progress,
                              file.Handle().Kind() != platform::TFileKind::fkOther);
        writeGathered();
    } catch (...) {
        failure = std::current_exception();
        // Every byte a progress report counted reaches the drive, also when
        // the restore stops early.
        if (gather)
            CloseStep(failure, writeGathered);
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
