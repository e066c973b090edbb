/*
 * Chooses the writer of a gzip member for a level and the machine: ISA-L at the fastest level when
 * the build has it, the parallel zlib writer where more than one core is usable, and otherwise a
 * single zlib deflate stream. TZlibGzipEncoder only forwards the IEncoder calls to a
 * TGZCompressionStream.
 */
#include "compression/Encoder.h"

#if DW_HAVE_ISAL
#include "compression/FastGzip.h"
#endif
#include "compression/ParallelGzip.h"
#include "compression/gzipWrap.h"

namespace {

// One zlib deflate run, for a machine of one core.
class TZlibGzipEncoder : public IEncoder {
public:
    TZlibGzipEncoder(TStream& dest, const std::string& name, double dateTime, TCompressionLevel level,
                     const std::string& comment)
        : FStream(dest, name, comment, dateTime, level)
    {
    }

    void Write(const void* buffer, size_t count) override { FStream.Write(buffer, count); }
    void Close() override { FStream.Close(); }
    void Abandon() override { FStream.Abandon(); }

private:
    TGZCompressionStream FStream;
};

} // namespace

std::unique_ptr<IEncoder> NewGzipEncoder(TStream& dest, const std::string& name, double dateTime,
                                         TCompressionLevel level, const std::string& comment)
{
#if DW_HAVE_ISAL
    // At the fastest level ISA-L is taken whatever the core count.
    if (level == clFastest)
        return std::make_unique<TFastGzipWriter>(dest, name, dateTime, comment);
#endif
    const unsigned cores = UsableCores();
    if (cores > 1)
        return std::make_unique<TParallelGzipWriter>(dest, name, dateTime, level, cores, comment);
    // Reached with one usable core, or with zero if that is what UsableCores reports.
    return std::make_unique<TZlibGzipEncoder>(dest, name, dateTime, level, comment);
}
