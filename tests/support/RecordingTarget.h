#pragma once
// A transfer's target that keeps what it was given: every write with its
// offset and length, every byte taken, each drain and each flush. It can refuse at a
// byte, as a device's end or a bad sector does: it takes the bytes before
// it, then reports the fault there. Tests of the transfer loop and of the
// engines on it hold these against what the loop promises.
#include "engine/Endpoints.h"

#include <cerrno>
#include <cstdint>
#include <functional>
#include <vector>

namespace testsupport {

class TRecordingTarget : public ITransferTarget {
public:
    struct TWrite {
        int64_t Offset;
        size_t Bytes;
    };

    std::vector<TWrite> Writes; // every Write, refused ones too, in order
    std::vector<char> Data;     // every byte taken, in order
    int Drains = 0;
    std::vector<int64_t> Flushes; // the bytes taken at each flush
    int64_t RefuseAt = -1;      // the first byte refused; -1: takes everything
    int RefuseError = EIO;
    // Called before each write with its index (a test cancels, or counts).
    std::function<void(size_t)> BeforeWrite;

    int64_t Taken() const { return static_cast<int64_t>(Data.size()); }

    TStep Write(const char* data, size_t count) override
    {
        if (BeforeWrite)
            BeforeWrite(Writes.size());
        const int64_t at = Taken();
        Writes.push_back({at, count});
        size_t take = count;
        if (RefuseAt >= 0 && at + static_cast<int64_t>(count) > RefuseAt)
            take = RefuseAt > at ? static_cast<size_t>(RefuseAt - at) : 0;
        Data.insert(Data.end(), data, data + take);
        if (take < count)
            return FaultStep(take, RefuseError, Taken());
        return {count};
    }

    TStep Drain() override
    {
        ++Drains;
        return {};
    }

    TStep Flush() override
    {
        Flushes.push_back(Taken());
        return Drain();
    }
};

} // namespace testsupport
