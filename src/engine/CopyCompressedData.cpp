#include "engine/CopyCompressedData.h"

#include "engine/ReadBackStream.h"
#include "storage/DateTime.h"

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

bool StartsAGzipMember(TStream& source)
{
    const int64_t at = source.Position();
    uint8_t magic[2] = {0, 0};
    size_t got = 0;
    while (got < sizeof magic) {
        const size_t n = source.Read(magic + got, sizeof magic - got);
        if (n == 0)
            break;
        got += n;
    }
    source.SetPosition(at);
    return got == sizeof magic && magic[0] == 0x1F && magic[1] == 0x8B;
}

// The decompressing side: every gzip member in turn, as gzip and pigz read
// them, or zlib data. Bytes after the last member that begin no new member
// are ignored.
class TDecompressor {
public:
    explicit TDecompressor(TReadBackStream& input) : FInput(input)
    {
        uint8_t first;
        if (FInput.Read(&first, 1) == 0)
            throw EZDecompressionError(Z_STREAM_ERROR); // no image at all
        FInput.SetPosition(0);
        if (StartsAGzipMember(FInput)) {
            FReader = std::make_unique<TGZDecompressionStream>(FInput);
            FGzip = true;
        } else {
            FReader = std::make_unique<TZDecompressionStream>(FInput);
        }
    }

    size_t Read(char* buffer, size_t count)
    {
        for (;;) {
            const size_t n = FReader->Read(buffer, count);
            if (n > 0 || !FGzip || FClosed)
                return n;
            // A member ends here: its trailer must match before the next one counts.
            FClosed = true;
            FReader->Close();
            if (!StartsAGzipMember(FInput))
                return 0;
            FReader = std::make_unique<TGZDecompressionStream>(FInput);
            FClosed = false;
        }
    }

    void Close()
    {
        if (!FClosed) {
            FClosed = true;
            FReader->Close();
        }
    }

private:
    TReadBackStream& FInput;
    std::unique_ptr<TZDecompressionStream> FReader;
    bool FGzip = false;
    bool FClosed = false;
};

} // namespace

bool CopyCompressedData(const Location& Source, const Location& Destination, bool Compress,
                        TCompressionLevel CompressionLevel, int64_t StartOffset, const std::string& GzipFileName,
                        int64_t MaxBytes, int64_t BlockSize, const TCopyProgressCallback& progress,
                        const TSourceProgressCallback& sourceProgress)
{
    const size_t blockBytes = Compress ? CheckedBlockBytes(BlockSize) : kDecompressBlockBytes;
    TFileStream source(OpenOrRaise(Source, TAccess::acRead, platform::shNone, TDisposition::dpOpenExisting,
                                   kMsgCantOpenSource));
    TFileStream destination(OpenDestination(Destination));

    std::optional<TReadBackStream> input;
    std::unique_ptr<TGZCompressionStream> writer;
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
                writer = std::make_unique<TGZCompressionStream>(destination, GzipFileName, "", CurrentDateTime(),
                                                                CompressionLevel);
            });
        } else {
            input.emplace(source);
            reader.emplace(*input);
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
                WriteToDestination(destination, [&] { writer->Write(buffer, count); });
                return;
            }
            if (destination.Write(buffer, count) != count)
                RaiseIoError(kMsgUnableToWrite, destination.Handle(),
                             destination.LastError() != 0 ? destination.LastError() : ENOSPC);
        };
        RunBlockLoop(blockBytes, MaxBytes, read, write, progress);
        // Only a complete image ends its member: after a cancel or a failure
        // the data stays without a trailer, and every reader calls it cut.
        if (writer)
            WriteToDestination(destination, [&] { writer->Close(); });
    } catch (...) {
        failure = std::current_exception();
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
