/*
 * Writes one gzip member across worker threads. Write gathers input in FCurrent; Submit puts each
 * full chunk on FInOrder, which keeps write order, and on FQueue, from which workers take it.
 * WorkLoop deflates a chunk with its dictionary and marks it Done. Drain, always on the calling
 * thread, writes finished chunks from the front of FInOrder and combines their CRCs. FLock guards
 * both queues, Done and FStop, and FChanged announces new work and finished chunks alike. Close
 * submits the last chunk, drains everything, writes the trailer and then stops the workers.
 */
#include "compression/ParallelGzip.h"

#include "compression/gzipWrap.h"
#include "platform/Native.h"

#include <zlib.h>

#include <algorithm>
#include <exception>

namespace {

// deflate's window: the most a match may reach back.
constexpr size_t kDictionaryBytes = 32u << 10;
constexpr int kMemLevel = 9;

} // namespace

// Input, Dictionary and Last are set before the chunk is queued; the worker then fills Output
// through Error and sets Done under FLock, and Drain reads them only after seeing Done.
struct TParallelGzipWriter::TChunk {
    std::vector<uint8_t> Input;
    std::vector<uint8_t> Dictionary;
    bool Last = false;
    // Set by the worker: Output's first OutputBytes hold the deflate data.
    std::unique_ptr<uint8_t[]> Output;
    size_t OutputBytes = 0;
    uint32_t Crc = 0;
    bool Done = false;
    std::exception_ptr Error;
};

unsigned UsableCores()
{
    return platform::UsableCores();
}

TParallelGzipWriter::TParallelGzipWriter(TStream& dest, const std::string& FileName, double DateTime,
                                         TCompressionLevel level, unsigned workers, const std::string& Comment)
    : FDest(dest), FLevel(ZLibLevelOf(level)), FMaxInFlight(4 * std::max(1u, workers))
{
    FCurrent.reserve(kChunkBytes);
    const std::string header = GzipHeaderBytes(FileName, Comment, DateTime);
    Put(header.data(), header.size());
    // max(1, workers) still starts one thread when 0 is passed.
    for (unsigned i = 0; i < std::max(1u, workers); ++i)
        FWorkers.emplace_back([this] { WorkLoop(); });
}

TParallelGzipWriter::~TParallelGzipWriter()
{
    // Abandon joins the threads. Destroying a std::thread that can still be joined would call
    // std::terminate.
    Abandon();
}

void TParallelGzipWriter::Put(const void* bytes, size_t count)
{
    if (FDest.Write(bytes, count) != count) {
        FBroken = true;
        throw EWriteError();
    }
}

void TParallelGzipWriter::Write(const void* buffer, size_t count)
{
    if (FBroken || FClosed)
        throw EWriteError();
    const auto* bytes = static_cast<const uint8_t*>(buffer);
    while (count > 0) {
        // For example, with 200 KiB already held, a 100 KiB write takes 56 KiB to fill the chunk,
        // submits it and starts the next chunk with the other 44 KiB.
        const size_t take = std::min(count, kChunkBytes - FCurrent.size());
        FCurrent.insert(FCurrent.end(), bytes, bytes + take);
        bytes += take;
        count -= take;
        if (FCurrent.size() == kChunkBytes)
            Submit(false);
    }
    // Does not wait: it writes only chunks already finished, so output keeps flowing between
    // writes.
    Drain(false);
}

void TParallelGzipWriter::Submit(bool last)
{
    auto chunk = std::make_shared<TChunk>();
    chunk->Dictionary = FTail;
    chunk->Last = last;
    // A full chunk leaves its last 32 KiB as the next dictionary; only the last chunk can be
    // shorter than that.
    const size_t keep = std::min(kDictionaryBytes, FCurrent.size());
    FTail.assign(FCurrent.end() - static_cast<std::ptrdiff_t>(keep), FCurrent.end());
    // Grows modulo 2^32, as gzip's ISIZE field holds the length.
    FSize += static_cast<uint32_t>(FCurrent.size());
    // The swap hands the buffer to the chunk without copying it.
    chunk->Input.swap(FCurrent);
    FCurrent.clear();
    FCurrent.reserve(kChunkBytes);
    {
        std::lock_guard<std::mutex> lock(FLock);
        FInOrder.push_back(chunk);
        FQueue.push_back(chunk);
    }
    FChanged.notify_all();
    // Bounded memory: the oldest chunk is written before more are taken.
    while (FInOrder.size() >= FMaxInFlight)
        Drain(true);
}

void TParallelGzipWriter::Drain(bool wait)
{
    for (;;) {
        std::shared_ptr<TChunk> front;
        {
            std::unique_lock<std::mutex> lock(FLock);
            if (FInOrder.empty())
                return;
            if (wait)
                FChanged.wait(lock, [&] { return FInOrder.front()->Done; });
            if (!FInOrder.front()->Done)
                return;
            front = FInOrder.front();
            FInOrder.pop_front();
        }
        // After the first chunk, the loop writes only chunks that are already done.
        wait = false;
        // A worker's error surfaces on the calling thread, at that chunk's place in order.
        if (front->Error)
            std::rethrow_exception(front->Error);
        // crc32_combine needs the second block's length. FCrc starts at 0, the CRC of no bytes, so
        // the first combine gives the first chunk's CRC.
        FCrc = static_cast<uint32_t>(crc32_combine(FCrc, front->Crc, static_cast<z_off_t>(front->Input.size())));
        Put(front->Output.get(), front->OutputBytes);
    }
}

void TParallelGzipWriter::WorkLoop()
{
    // One deflate state per worker, reset for every chunk: setting it up
    // anew would allocate and clear half a MiB each time.
    z_stream z{};
    // Raw deflate (negative window bits), since the writer writes the header and trailer itself.
    const int ready = deflateInit2(&z, FLevel, Z_DEFLATED, -MAX_WBITS, kMemLevel, Z_DEFAULT_STRATEGY);
    struct TEnd {
        z_stream& Z;
        bool Ready;
        ~TEnd()
        {
            if (Ready)
                deflateEnd(&Z);
        }
    } end{z, ready == Z_OK};
    for (;;) {
        std::shared_ptr<TChunk> chunk;
        {
            std::unique_lock<std::mutex> lock(FLock);
            FChanged.wait(lock, [this] { return FStop || !FQueue.empty(); });
            // Stop wins over queued work, which Abandon has cleared anyway.
            if (FStop)
                return;
            chunk = FQueue.front();
            FQueue.pop_front();
        }
        try {
            // A failed setup is reported for each chunk as its Error, so the caller sees it in
            // Drain.
            if (ready != Z_OK)
                throw EZCompressionError(ready);
            int result = deflateReset(&z);
            if (result != Z_OK)
                throw EZCompressionError(result);
            // The dictionary is set after the reset and before any deflate call, as zlib requires.
            if (!chunk->Dictionary.empty()) {
                result = deflateSetDictionary(&z, chunk->Dictionary.data(), static_cast<uInt>(chunk->Dictionary.size()));
                if (result != Z_OK)
                    throw EZCompressionError(result);
            }
            z.next_in = chunk->Input.data();
            z.avail_in = static_cast<uInt>(chunk->Input.size());
            // A sync flush ends the chunk on a byte boundary, so the next one's
            // bytes follow on; the last chunk ends the deflate stream.
            const int flush = chunk->Last ? Z_FINISH : Z_SYNC_FLUSH;
            // deflateBound covers the data; a flush adds a few bytes more.
            const size_t room = deflateBound(&z, static_cast<uLong>(chunk->Input.size())) + 64;
            chunk->Output.reset(new uint8_t[room]);
            z.next_out = chunk->Output.get();
            z.avail_out = static_cast<uInt>(room);
            result = deflate(&z, flush);
            // The whole chunk goes through one deflate call, so all input must be taken and the
            // output must not be full, since a full buffer could hide pending output.
            if (result != (chunk->Last ? Z_STREAM_END : Z_OK) || z.avail_in != 0 || z.avail_out == 0)
                throw EZCompressionError(result < 0 ? result : Z_BUF_ERROR);
            // deflateReset clears total_out, so this counts this chunk alone.
            chunk->OutputBytes = z.total_out;
            chunk->Crc = static_cast<uint32_t>(crc32(0, chunk->Input.data(), static_cast<uInt>(chunk->Input.size())));
        } catch (...) {
            chunk->Error = std::current_exception();
        }
        {
            std::lock_guard<std::mutex> lock(FLock);
            // Set under the lock so that the wait predicate in Drain sees it.
            chunk->Done = true;
        }
        FChanged.notify_all();
    }
}

void TParallelGzipWriter::Close()
{
    if (FBroken)
        throw EWriteError();
    if (FClosed)
        return;
    try {
        // Submits the last chunk even when it is empty. For example, exactly 512 KiB of input
        // leaves Write with two submitted chunks, and this empty chunk only ends the deflate
        // stream.
        Submit(true);
        while (!FInOrder.empty())
            Drain(true);
        const std::string trailer = GzipTrailerBytes(FCrc, FSize);
        Put(trailer.data(), trailer.size());
    } catch (...) {
        // Stops the workers before the error propagates; a failed Put has already set FBroken, so
        // Close raises again later.
        Abandon();
        throw;
    }
    FClosed = true;
    Abandon();
}

// Can be called again: a second call finds no threads to join. Chunks still waiting in FInOrder
// are never written.
void TParallelGzipWriter::Abandon()
{
    {
        std::lock_guard<std::mutex> lock(FLock);
        FStop = true;
        FQueue.clear();
    }
    FChanged.notify_all();
    for (auto& worker : FWorkers)
        if (worker.joinable())
            worker.join();
    FWorkers.clear();
    FClosed = true;
}
