#pragma once
// A zero-filled, page-aligned block buffer. The kernel copies to and from
// page-aligned memory fastest, and direct I/O needs it.
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <new>

namespace platform {

class TAlignedBuffer {
public:
    static constexpr size_t kAlignment = 4096;

    explicit TAlignedBuffer(size_t bytes) : FSize(bytes)
    {
        // aligned_alloc wants a multiple of the alignment; one byte still gets a block.
        const size_t rounded = (bytes + kAlignment - 1) / kAlignment * kAlignment;
        FData = static_cast<char*>(std::aligned_alloc(kAlignment, rounded == 0 ? kAlignment : rounded));
        if (!FData)
            throw std::bad_alloc();
        std::memset(FData, 0, bytes);
    }
    ~TAlignedBuffer() { std::free(FData); }
    TAlignedBuffer(const TAlignedBuffer&) = delete;
    TAlignedBuffer& operator=(const TAlignedBuffer&) = delete;

    char* Data() const { return FData; }
    size_t Size() const { return FSize; }

private:
    char* FData;
    size_t FSize;
};

} // namespace platform
