#pragma once
// Passes every block on to another target and shows what that target took
// to an observer: the digests of what a restore wrote (TWrittenDigests),
// which the read-back after writing holds the drive against.
#include "engine/BlockLoop.h"
#include "engine/Endpoints.h"

class TWrittenDigests;

class TTeeTarget : public ITransferTarget {
public:
    // observe sees the bytes inner took, in order, and only those.
    TTeeTarget(ITransferTarget& inner, TWriteStep observe);
    // Feeds digests (which must outlive the tee).
    TTeeTarget(ITransferTarget& inner, TWrittenDigests& digests);

    TStep Write(const char* data, size_t count) override;
    TStep Drain() override { return FInner.Drain(); }

private:
    ITransferTarget& FInner;
    TWriteStep FObserve;
};
