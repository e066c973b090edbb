#pragma once
// One standard gzip member written with every core. The input is cut into
// chunks of kChunkBytes; each is deflated on a worker thread with the 32 KiB
// before it as its dictionary and ends on a byte boundary (a sync flush), so
// the pieces join into one deflate stream, the last one ending it. The CRC-32
// of the chunks is combined. gzip, pigz and our own reader see an ordinary
// member, a few bytes per chunk larger than one deflate run would make it.
//
// Compressed data goes to the destination on the calling thread, in order,
// so its errors surface there; at most a few chunks per worker are in the
// works at a time, which bounds the memory.
#include "compression/CompressionLevel.h"
#include "compression/Encoder.h"
#include "compression/Stream.h"

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class TParallelGzipWriter : public IEncoder {
public:
    static constexpr size_t kChunkBytes = 256u << 10;

    // Writes the header; a destination that does not take it raises EWriteError.
    TParallelGzipWriter(TStream& dest, const std::string& FileName, double DateTime, TCompressionLevel level,
                        unsigned workers, const std::string& Comment = {});
    // Abandons a member that was not closed.
    ~TParallelGzipWriter() override;
    TParallelGzipWriter(const TParallelGzipWriter&) = delete;
    TParallelGzipWriter& operator=(const TParallelGzipWriter&) = delete;

    // Takes all count bytes. Compressed data the destination does not take
    // raises EWriteError, and so does every later call.
    void Write(const void* buffer, size_t count) override;
    // Deflates the rest, ends the member and writes its trailer.
    void Close() override;
    // Stops the workers and writes nothing more: the member gets no trailer.
    void Abandon() override;

private:
    struct TChunk;

    void Submit(bool last);
    // Writes the finished chunks at the front; with wait, waits for the front one first.
    void Drain(bool wait);
    void WorkLoop();
    void Put(const void* bytes, size_t count);

    TStream& FDest;
    int FLevel;
    std::vector<uint8_t> FCurrent;
    std::vector<uint8_t> FTail; // the last 32 KiB of input: the next chunk's dictionary
    uint32_t FCrc = 0;
    uint32_t FSize = 0;
    bool FClosed = false;
    bool FBroken = false;

    std::mutex FLock;
    std::condition_variable FChanged;
    std::deque<std::shared_ptr<TChunk>> FInOrder; // submitted, not yet written
    std::deque<std::shared_ptr<TChunk>> FQueue;   // submitted, not yet taken by a worker
    size_t FMaxInFlight;
    bool FStop = false;
    std::vector<std::thread> FWorkers;
};

// The cores this process may run on; 1 means compress on this thread.
unsigned UsableCores();
