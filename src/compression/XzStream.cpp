// The xz reader over liblzma: every stream of the file in turn, with the
// padding between them, as xz -d reads it; the base judges what follows
// each stream. Files written by xz -T hold
// several blocks, which liblzma decodes on several threads.
#include "compression/DecompressionStream.h"
#include "storage/Formatting.h"

#include <lzma.h>

#include <algorithm>
#include <thread>

namespace {

class TXzReader : public TDecompressionStream {
public:
    explicit TXzReader(TStream& source) : TDecompressionStream(source, cfXz) { Start(); }
    ~TXzReader() override { lzma_end(&FStream); }

protected:
    TStep Decode(uint8_t* output, size_t count, bool lastInput) override
    {
        FStream.next_in = FInput;
        FStream.avail_in = FInputBytes;
        FStream.next_out = output;
        FStream.avail_out = count;
        const lzma_ret result = lzma_code(&FStream, lastInput ? LZMA_FINISH : LZMA_RUN);
        FInput = FStream.next_in;
        FInputBytes = FStream.avail_in;
        const TStep step{count - FStream.avail_out, result == LZMA_STREAM_END};
        switch (result) {
        case LZMA_OK:
        case LZMA_STREAM_END:
            return step;
        case LZMA_BUF_ERROR: // no progress: the input stops too early
            return step;
        case LZMA_MEM_ERROR:
            throw EDecompressionError(Tr("Insufficient memory"));
        case LZMA_FORMAT_ERROR:
            RaiseCorrupt(Tr("file format not recognized"));
        case LZMA_OPTIONS_ERROR:
            RaiseCorrupt(Tr("unsupported options"));
        case LZMA_DATA_ERROR:
            RaiseCorrupt(Tr("compressed data is corrupt"));
        default:
            RaiseCorrupt(SubstituteParams(Tr("liblzma error %1"), {result}));
        }
    }

    size_t SignatureBytes() const override { return sizeof kMagic; }
    bool MatchesSignature(const uint8_t* bytes, size_t count) const override
    {
        return std::equal(bytes, bytes + count, kMagic);
    }
    size_t PaddingUnit() const override { return 4; } // stream padding: zeros in units of 4 bytes
    void Restart() override
    {
        lzma_end(&FStream);
        FStream = LZMA_STREAM_INIT;
        Start();
    }

private:
    static constexpr uint8_t kMagic[] = {0xFD, '7', 'z', 'X', 'Z', 0x00};

    // One stream at a time: what follows it is the base's to judge.
    void Start()
    {
        lzma_mt options{};
        options.flags = 0;
        options.threads = std::max(1u, std::thread::hardware_concurrency());
        // As xz does: threads only while they need at most a quarter of the
        // memory; beyond that one thread, and never a refusal.
        options.memlimit_threading = std::max<uint64_t>(lzma_physmem() / 4, 1);
        options.memlimit_stop = UINT64_MAX;
        const lzma_ret result = lzma_stream_decoder_mt(&FStream, &options);
        if (result == LZMA_MEM_ERROR)
            throw EDecompressionError(Tr("Insufficient memory"));
        if (result != LZMA_OK)
            RaiseCorrupt(SubstituteParams(Tr("the decoder cannot be set up (%1)"), {result}));
    }

    lzma_stream FStream = LZMA_STREAM_INIT;
};

} // namespace

std::unique_ptr<IDecoder> NewXzReader(TStream& source)
{
    return std::make_unique<TXzReader>(source);
}
