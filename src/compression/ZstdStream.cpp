// The zstd reader over libzstd: every frame of the file in turn, skippable
// frames skipped, as zstd -d reads it. The data ends where the file ends on a
// frame boundary; anything else there is corrupt.
#include "compression/DecompressionStream.h"

#include <zstd.h>
#include <zstd_errors.h>

namespace {

class TZstdReader : public TDecompressionStream {
public:
    explicit TZstdReader(TStream& source) : TDecompressionStream(source, cfZstd), FContext(ZSTD_createDCtx())
    {
        if (!FContext)
            throw EDecompressionError("Insufficient memory");
        // Frames written with --long=31 need a window of up to 2 GiB; the
        // library's default stops at 128 MiB, which would refuse them.
        ZSTD_DCtx_setParameter(FContext, ZSTD_d_windowLogMax, sizeof(size_t) == 8 ? 31 : 30);
    }
    ~TZstdReader() override { ZSTD_freeDCtx(FContext); }

protected:
    TStep Decode(uint8_t* output, size_t count, bool lastInput) override
    {
        ZSTD_inBuffer in{FInput, FInputBytes, 0};
        ZSTD_outBuffer out{output, count, 0};
        const size_t result = ZSTD_decompressStream(FContext, &out, &in);
        if (ZSTD_isError(result)) {
            if (ZSTD_getErrorCode(result) == ZSTD_error_memory_allocation)
                throw EDecompressionError("Insufficient memory");
            RaiseCorrupt(ZSTD_getErrorName(result));
        }
        FInput += in.pos;
        FInputBytes -= in.pos;
        // 0: a frame is decoded and flushed whole. A call that moved nothing
        // (no input left) only hints at the next frame's header.
        if (in.pos > 0 || out.pos > 0)
            FFrameComplete = result == 0;
        return {out.pos, lastInput && FInputBytes == 0 && FFrameComplete};
    }

private:
    ZSTD_DCtx* FContext;
    bool FFrameComplete = false;
};

} // namespace

std::unique_ptr<TDecompressionStream> NewZstdReader(TStream& source)
{
    return std::make_unique<TZstdReader>(source);
}
