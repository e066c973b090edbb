#include "engine/CopyCompressedData.h"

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
    try {
        return TFile::Open(destination, TAccess::acWrite, platform::shNone, TDisposition::dpOpenExisting);
    } catch (const std::exception&) {
        throw EKivError(kMsgCantOpenDestination);
    }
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

} // namespace

bool CopyCompressedData(const Location& Source, const Location& Destination, bool Compress,
                        TCompressionLevel CompressionLevel, int64_t StartOffset, const std::string& GzipFileName,
                        int64_t MaxBytes, int64_t BlockSize, const TCopyProgressCallback& progress)
{
    std::optional<TFileStream> source;
    try {
        source.emplace(TFile::Open(Source, TAccess::acRead, platform::shNone, TDisposition::dpOpenExisting));
    } catch (const std::exception&) {
        throw EKivError(kMsgCantOpenSource);
    }
    TFileStream destination(OpenDestination(Destination));

    std::unique_ptr<TGZCompressionStream> writer;
    std::unique_ptr<TZDecompressionStream> reader;
    std::exception_ptr failure;
    try {
        if (Compress) {
            writer = std::make_unique<TGZCompressionStream>(destination, GzipFileName, "", CurrentDateTime(),
                                                            CompressionLevel);
            if (MaxBytes < 0)
                MaxBytes = source->Size();
            if (!source->SetPosition(StartOffset))
                throw EKivError(kMsgCantOpenDestination);
        } else {
            try {
                reader = std::make_unique<TGZDecompressionStream>(*source);
            } catch (const std::exception&) {
                // Not a gzip member: perhaps zlib data, read from the start.
                if (!source->SetPosition(0))
                    throw;
                reader = std::make_unique<TZDecompressionStream>(*source);
            }
        }

        // When compressing, a failed read ends the copy like the end of Source.
        const auto read = [&](char* buffer, size_t count) {
            const size_t got = Compress ? source->Read(buffer, count) : reader->Read(buffer, count);
            return TBlockRead{got, false};
        };
        const auto write = [&](const char* buffer, size_t count) {
            const size_t written = Compress ? writer->Write(buffer, count) : destination.Write(buffer, count);
            if (written != count)
                throw EKivError(kMsgUnableToWrite);
        };
        RunBlockLoop(Compress ? static_cast<uint32_t>(BlockSize) : kDecompressBlockBytes, MaxBytes, read, write,
                     progress);
    } catch (...) {
        failure = std::current_exception();
    }

    // The writer first: it flushes deflate and appends the trailer, also
    // after a cancel, so Destination always holds a complete member.
    if (writer)
        CloseStep(failure, [&] { writer->Close(); });
    CloseStep(failure, [&] { FinishDestination(destination.Handle()); });
    if (reader)
        CloseStep(failure, [&] { reader->Close(); });
    CloseStep(failure, [&] { source->Close(); });
    if (failure)
        std::rethrow_exception(failure);
    return true;
}
