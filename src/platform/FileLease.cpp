#include "platform/FileLease.h"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <utility>

namespace platform {

namespace {

void IgnoreLeaseBreak(int)
{
    // The holder asks with F_GETLEASE before every write; the signal itself
    // carries nothing more.
}

} // namespace

void PrepareForLeaseBreaks()
{
    struct sigaction current {};
    if (::sigaction(SIGIO, nullptr, &current) != 0 || current.sa_handler != SIG_DFL)
        return;
    struct sigaction action {};
    action.sa_handler = IgnoreLeaseBreak;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    ::sigaction(SIGIO, &action, nullptr);
}

TWriteLease::TWriteLease(TWriteLease&& other) noexcept : FFd(std::exchange(other.FFd, -1)) {}

TWriteLease& TWriteLease::operator=(TWriteLease&& other) noexcept
{
    if (this != &other) {
        Release();
        FFd = std::exchange(other.FFd, -1);
    }
    return *this;
}

int TWriteLease::Take(int fd)
{
    Release();
    if (::fcntl(fd, F_SETLEASE, F_WRLCK) != 0)
        return errno;
    FFd = fd;
    return 0;
}

bool TWriteLease::Held() const
{
    // While a break is pending the kernel already reports the lease type the
    // breaker wants (F_RDLCK or F_UNLCK).
    return FFd >= 0 && ::fcntl(FFd, F_GETLEASE) == F_WRLCK;
}

void TWriteLease::Release()
{
    if (FFd < 0)
        return;
    ::fcntl(FFd, F_SETLEASE, F_UNLCK);
    FFd = -1;
}

} // namespace platform
