/*
 * Forwards each write to the inner target, then shows the observer only the prefix the inner
 * target reports having taken.
 */
#include "engine/TeeTarget.h"

#include "engine/VerifyAfterWriting.h"

#include <utility>

TTeeTarget::TTeeTarget(ITransferTarget& inner, TWriteStep observe) : FInner(inner), FObserve(std::move(observe)) {}

TTeeTarget::TTeeTarget(ITransferTarget& inner, TWrittenDigests& digests)
    : TTeeTarget(inner, [&digests](const char* bytes, size_t count) { digests.Add(bytes, count); })
{
}

TStep TTeeTarget::Write(const char* data, size_t count)
{
    const TStep put = FInner.Write(data, count);
    if (FObserve && put.Bytes > 0)
        FObserve(data, put.Bytes < count ? put.Bytes : count);
    return put;
}
