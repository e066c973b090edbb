#pragma once
// A zero-filled, page-aligned block buffer. The kernel copies to and from
// page-aligned memory fastest, and direct I/O needs it.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#ifdef _WIN32
#include <malloc.h>
#endif
#include <new>

namespace platform {

class TAlignedBuffer {
public:
    static constexpr size_t kAlignment = 4096;

    explicit TAlignedBuffer(size_t bytes) : FSize(bytes)
    {
        // aligned_alloc wants a multiple of the alignment; one byte still gets a block.
        const size_t rounded = (bytes + kAlignment - 1) / kAlignment * kAlignment;
#ifdef _WIN32
        // Windows' C runtime has its own aligned allocation, freed by its own call.
        FData = static_cast<char*>(_aligned_malloc(rounded == 0 ? kAlignment : rounded, kAlignment));
#else
        FData = static_cast<char*>(std::aligned_alloc(kAlignment, rounded == 0 ? kAlignment : rounded));
#endif
        if (!FData)
            throw std::bad_alloc();
        std::memset(FData, 0, bytes);
    }
#ifdef _WIN32
    ~TAlignedBuffer() { _aligned_free(FData); }
#else
    ~TAlignedBuffer() { std::free(FData); }
#endif
    TAlignedBuffer(const TAlignedBuffer&) = delete;
    TAlignedBuffer& operator=(const TAlignedBuffer&) = delete;
    TAlignedBuffer(TAlignedBuffer&& other) noexcept : FData(other.FData), FSize(other.FSize)
    {
        other.FData = nullptr;
        other.FSize = 0;
    }
    TAlignedBuffer& operator=(TAlignedBuffer&&) = delete;

    char* Data() const { return FData; }
    size_t Size() const { return FSize; }

private:
    char* FData;
    size_t FSize;
};

// The same alignment for a vector that its owner resizes.
template <class T>
struct TPageAlignedAllocator {
    using value_type = T;
    TPageAlignedAllocator() = default;
    template <class U>
    TPageAlignedAllocator(const TPageAlignedAllocator<U>&) noexcept
    {
    }
    T* allocate(size_t count)
    {
        if (count > SIZE_MAX / sizeof(T))
            throw std::bad_alloc();
        return static_cast<T*>(::operator new(count * sizeof(T), std::align_val_t{TAlignedBuffer::kAlignment}));
    }
    void deallocate(T* data, size_t) noexcept { ::operator delete(data, std::align_val_t{TAlignedBuffer::kAlignment}); }
    template <class U>
    bool operator==(const TPageAlignedAllocator<U>&) const noexcept
    {
        return true;
    }
};

} // namespace platform
