#pragma once
// The one owner of a file descriptor: closed when the owner goes, or
// explicitly with Close(), which reports a failed close.
#include <cerrno>
#include <unistd.h>
#include <utility>

namespace platform {

class TFd {
public:
    TFd() = default;
    explicit TFd(int fd) : FFd(fd) {}
    TFd(TFd&& other) noexcept : FFd(std::exchange(other.FFd, -1)) {}
    TFd& operator=(TFd&& other) noexcept
    {
        if (this != &other) {
            Reset();
            FFd = std::exchange(other.FFd, -1);
        }
        return *this;
    }
    ~TFd() { Reset(); }
    TFd(const TFd&) = delete;
    TFd& operator=(const TFd&) = delete;

    int Get() const { return FFd; }
    bool IsOpen() const { return FFd >= 0; }

    // Closes now. False with errno set when the close reported an error (the
    // descriptor is gone all the same; an interrupted close is no error).
    bool Close()
    {
        if (FFd < 0)
            return true;
        const int fd = std::exchange(FFd, -1);
        return ::close(fd) == 0 || errno == EINTR;
    }

private:
    void Reset()
    {
        if (FFd >= 0)
            ::close(FFd);
        FFd = -1;
    }

    int FFd = -1;
};

} // namespace platform
