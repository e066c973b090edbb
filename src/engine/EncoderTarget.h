#pragma once
// Compressed data as a transfer's target: every block goes into an encoder
// (a gzip member, compression/Encoder.h), which writes to its destination. A
// write the destination does not take is a fault with the destination's
// error: the bytes it did not take are lost to the member as well, so
// nothing more may follow them.
#include "engine/Endpoints.h"

class IEncoder;
class TFileStream;

class TEncoderTarget : public ITransferTarget {
public:
    // destination: the stream encoder writes to. Both must outlive the target.
    TEncoderTarget(IEncoder& encoder, TFileStream& destination);

    TStep Write(const char* data, size_t count) override;
    // Ends the encoder's data (its trailer); a fault where that does not get out.
    TStep Finish();

private:
    TStep DestinationFault();

    IEncoder& FEncoder;
    TFileStream& FDestination;
};
