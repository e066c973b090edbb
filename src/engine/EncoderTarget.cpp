/*
 * Adapts an IEncoder to ITransferTarget: a write error the encoder raises becomes a fault step
 * carrying the destination stream's error instead of an exception.
 */
#include "engine/EncoderTarget.h"

#include "compression/Encoder.h"
#include "compression/Stream.h"

#include <cerrno>

TEncoderTarget::TEncoderTarget(IEncoder& encoder, TFileStream& destination)
    : FEncoder(encoder), FDestination(destination)
{
}

TStep TEncoderTarget::DestinationFault()
{
    // A destination that took nothing but gave no reason had no room.
    const int error = FDestination.LastError();
    // AtByte is the destination's position, an offset into the compressed output rather than into
    // the data taken.
    return FaultStep(0, error != 0 ? error : ENOSPC, FDestination.Position());
}

TStep TEncoderTarget::Write(const char* data, size_t count)
{
    try {
        FEncoder.Write(data, count);
    } catch (const EWriteError&) {
        return DestinationFault();
    }
    return {count};
}

TStep TEncoderTarget::Finish()
{
    try {
        FEncoder.Close();
    } catch (const EWriteError&) {
        return DestinationFault();
    }
    return {};
}
