// The zstd reader over libzstd: every frame of the file in turn, skippable
// frames skipped, as zstd -d reads it; the base judges what follows each
// frame.
#include "compression/DecompressionStream.h"

#include <zstd.h>
#include <zstd_errors.h>

#include <algorithm>

namespace {

class TZstdReader : public TDecompressionStream {
public:
    explicit TZstdReader(TStream& source) : TDecompressionStream(source, cfZstd), FContext(ZSTD_createDCtx())
    {
        if (!FContext)
            throw EDecompressionError(Tr("Insufficient memory"));
        // Frames written with --long=31 need a window of up to 2 GiB; the
        // library's default stops at 128 MiB, which would refuse them.
        ZSTD_DCtx_setParameter(FContext, ZSTD_d_windowLogMax, sizeof(size_t) == 8 ? 31 : 30);
    }
    ~TZstdReader() override { ZSTD_freeDCtx(FContext); }

protected:
    TStep Decode(uint8_t* output, size_t count, bool) override
    {
        ZSTD_inBuffer in{FInput, FInputBytes, 0};
        ZSTD_outBuffer out{output, count, 0};
        const size_t result = ZSTD_decompressStream(FContext, &out, &in);
        if (ZSTD_isError(result)) {
            if (ZSTD_getErrorCode(result) == ZSTD_error_memory_allocation)
                throw EDecompressionError(Tr("Insufficient memory"));
            RaiseCorrupt(ZSTD_getErrorName(result));
        }
        FInput += in.pos;
        FInputBytes -= in.pos;
        // 0: a frame (a skippable one too) is decoded and flushed whole; the
        // library stops there. A call that moved nothing (no input left)
        // only hints at the next frame's header.
        return {out.pos, (in.pos > 0 || out.pos > 0) && result == 0};
    }

    size_t SignatureBytes() const override { return 4; }
    bool MatchesSignature(const uint8_t* bytes, size_t count) const override
    {
        static const uint8_t kFrame[] = {0x28, 0xB5, 0x2F, 0xFD};
        // Skippable frames: 0x184D2A50 to 0x184D2A5F, little-endian.
        static const uint8_t kSkippable[] = {0x50, 0x2A, 0x4D, 0x18};
        if (std::equal(bytes, bytes + count, kFrame))
            return true;
        return count > 0 && (bytes[0] & 0xF0) == 0x50 && std::equal(bytes + 1, bytes + count, kSkippable + 1);
    }
    void Restart() override { ZSTD_DCtx_reset(FContext, ZSTD_reset_session_only); }

private:
    ZSTD_DCtx* FContext;
};

} // namespace

std::unique_ptr<IDecoder> NewZstdReader(TStream& source)
{
    return std::make_unique<TZstdReader>(source);
}
