#pragma once
// A write lease on an open file (fcntl F_SETLEASE, F_WRLCK): the nearest
// Linux has to opening a file so that nobody else may. The kernel grants it
// only while no other descriptor has the file open (one of our own
// included), and without CAP_LEASE only to the file's owner. Once granted,
// another process that opens or truncates the file waits until the holder
// releases the lease (at most /proc/sys/fs/lease-break-time seconds), so
// what the holder does before releasing is done before the other process
// sees the file.
//
// The kernel announces a break with SIGIO, whose default action ends the
// process: call PrepareForLeaseBreaks before the first lease is taken.
namespace platform {

// Makes SIGIO harmless for this process (a handler that does nothing), unless
// a handler of its own is installed already. Safe to call more than once.
void PrepareForLeaseBreaks();

class TWriteLease {
public:
    TWriteLease() = default;
    TWriteLease(TWriteLease&& other) noexcept;
    TWriteLease& operator=(TWriteLease&& other) noexcept;
    TWriteLease(const TWriteLease&) = delete;
    TWriteLease& operator=(const TWriteLease&) = delete;
    ~TWriteLease() { Release(); }

    // Takes the lease on fd (which must stay open while it is held). 0 on
    // success, else errno: EAGAIN when the file is open elsewhere, EACCES
    // when this process may not lease it, EINVAL when its file system has
    // no leases.
    int Take(int fd);
    // Held, and no other process asked for the file since?
    bool Held() const;
    // Lets a waiting opener go on; nothing when no lease is held.
    void Release();

private:
    int FFd = -1;
};

} // namespace platform
