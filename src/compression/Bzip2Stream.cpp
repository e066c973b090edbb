// The bzip2 reader over libbz2: every stream of the file in turn (pbzip2
// writes one per block), as bzip2 -d reads it; the base judges what follows
// each stream.
#include "compression/DecompressionStream.h"
#include "storage/Formatting.h"

#include <bzlib.h>

#include <algorithm>
#include <climits>
#include <cstring>

namespace {

class TBzip2Reader : public TDecompressionStream {
public:
    // The decoder is set up in the constructor and torn down in the destructor. Restart repeats
    // the teardown and setup between streams.
    explicit TBzip2Reader(TStream& source) : TDecompressionStream(source, cfBzip2) { Start(); }
    ~TBzip2Reader() override { End(); }

protected:
    TStep Decode(uint8_t* output, size_t count, bool) override
    {
        // libbz2 counts bytes in unsigned ints, so each call handles at most UINT_MAX bytes in
        // each direction.
        count = std::min<size_t>(count, UINT_MAX);
        FStream.next_in = reinterpret_cast<char*>(const_cast<uint8_t*>(FInput));
        FStream.avail_in = static_cast<unsigned>(std::min<size_t>(FInputBytes, UINT_MAX));
        FStream.next_out = reinterpret_cast<char*>(output);
        FStream.avail_out = static_cast<unsigned>(count);
        const int result = BZ2_bzDecompress(&FStream);
        // The input consumed is how far next_in moved. For example, 5000 bytes available with 3000
        // taken leaves FInputBytes at 2000, and FInput now points at the first unread byte.
        FInputBytes -= reinterpret_cast<const uint8_t*>(FStream.next_in) - FInput;
        FInput = reinterpret_cast<const uint8_t*>(FStream.next_in);
        // The bytes produced are the output room that was used up.
        TStep step{count - FStream.avail_out, false};
        switch (result) {
        case BZ_OK:
            return step;
        case BZ_STREAM_END:
            step.Ended = true;
            return step;
        case BZ_MEM_ERROR:
            throw EDecompressionError(Tr("Insufficient memory"));
        case BZ_DATA_ERROR:
            RaiseCorrupt(Tr("data integrity (CRC) error in data"));
        case BZ_DATA_ERROR_MAGIC:
            RaiseCorrupt(Tr("bad magic number"));
        default:
            RaiseCorrupt("libbz2 error " + std::to_string(result));
        }
    }

    // A stream begins with "BZh" and its block size.
    size_t SignatureBytes() const override { return 4; }
    // A short prefix can match: with 2 bytes only "BZ" is compared, and the block-size digit is
    // checked only once a fourth byte is present.
    bool MatchesSignature(const uint8_t* bytes, size_t count) const override
    {
        return std::equal(bytes, bytes + std::min<size_t>(count, 3), "BZh") &&
               (count < 4 || (bytes[3] >= '1' && bytes[3] <= '9'));
    }
    // The previous decoder's state is released before a new one begins, so each following stream
    // starts from a fresh state.
    void Restart() override
    {
        End();
        Start();
    }

private:
    void Start()
    {
        FStream = bz_stream{};
        // Verbosity 0 and small set to 0, which selects libbz2's normal, faster decoder over its
        // low-memory one.
        const int result = BZ2_bzDecompressInit(&FStream, 0, 0);
        if (result == BZ_MEM_ERROR)
            throw EDecompressionError(Tr("Insufficient memory"));
        if (result != BZ_OK)
            RaiseCorrupt(SubstituteParams(Tr("the decoder cannot be set up (%1)"), {result}));
        // FOpen makes End release the decoder only after a successful init, and makes calling End
        // twice harmless.
        FOpen = true;
    }
    void End()
    {
        if (FOpen)
            BZ2_bzDecompressEnd(&FStream);
        FOpen = false;
    }

    bz_stream FStream{};
    bool FOpen = false;
};

} // namespace

std::unique_ptr<IDecoder> NewBzip2Reader(TStream& source)
{
    return std::make_unique<TBzip2Reader>(source);
}
