#pragma once
// Verify after writing. While a restore writes, a digest of every MiB it
// writes is kept (TWrittenDigests); afterwards the drive is read back from
// the medium, never from the page cache, and every MiB compared with its
// digest. So verification costs one read of the drive and no second pass
// over the image: a compressed image is not decompressed again, and an image
// that came through a pipe is verified too. Only where a MiB differs is the
// image read again, to name the first byte that differs.
#include "engine/BlockLoop.h"
#include "engine/EngineHost.h"
#include "storage/Locations.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

struct XXH3_state_s;

class TWrittenDigests {
public:
    static constexpr size_t kChunkBytes = 1 << 20;

    TWrittenDigests();
    ~TWrittenDigests();
    TWrittenDigests(const TWrittenDigests&) = delete;
    TWrittenDigests& operator=(const TWrittenDigests&) = delete;

    // Takes the next bytes written, in the order they were written from the
    // drive's first byte.
    void Add(const char* bytes, size_t count);

    int64_t Bytes() const { return FBytes; }
    size_t Chunks() const { return FDigests.size() + (FChunkFill > 0 ? 1 : 0); }
    // The digest of chunk i: kChunkBytes from i * kChunkBytes, the last one
    // as long as what was written.
    uint64_t Digest(size_t chunk) const;

    // The digest of count bytes, as Digest gives it for a chunk of them.
    static uint64_t DigestOf(const void* bytes, size_t count);

private:
    std::vector<uint64_t> FDigests; // the finished chunks
    std::unique_ptr<XXH3_state_s, void (*)(XXH3_state_s*)> FState;
    size_t FChunkFill = 0;
    int64_t FBytes = 0;
};

// Fills count bytes of what was written, from offset on, by reading the image
// again; false when it cannot be read again (a pipe).
using TWrittenBytesSource = std::function<bool(int64_t offset, char* buffer, size_t count)>;

// "Verification failed at byte N".
std::string VerificationFailedText(int64_t byte);

// The next step a verification that got other bytes back suggests, at the
// end of its detail: "the card may not hold what it claims: Verify tells
// its real capacity".
extern const char* const kVerifyCapacityAdvice;

// The caption of the verification's progress.
extern const char* const kVerifyingCaption;

// Reads the first written.Bytes() bytes of the drive back from the medium
// (direct I/O; where the drive takes none, after its cached pages were
// dropped) and compares every MiB with its digest, under progress (caption
// "Verifying", 0 to the bytes written, a time estimate), which it shows.
// Raises "Verification failed at byte N", N the first byte that differs or
// could not be read back, with the reason as the detail (where the image
// cannot be read again, N is the first byte of the MiB that differs); "User
// cancelled operation." when the user stops it.
void VerifyWrittenData(const Location& device, const TWrittenDigests& written, const TWrittenBytesSource& again,
                       IProgressWindow& progress);

class TRunContext;

// The same under a run: its window, where it has one, is set up and shown
// as above; its checkpoints take the bytes verified (0 first), and a stop
// asked at any of them, the last too, is the cancel. The drive is read
// through the one transfer loop into a TDigestComparer.
void VerifyWrittenData(const Location& device, const TWrittenDigests& written, const TWrittenBytesSource& again,
                       TRunContext& run);
