#pragma once
// How bytes move for each kind of open Location, one system call's worth at
// a time: an ordinary file or pipe, a block device, or a virtual volume of
// the drive table. TFile holds one of these and does the looping (short
// transfers, EINTR) once for all of them.
#include "platform/Fd.h"

#include <cstddef>
#include <cstdint>
#include <sys/types.h>

namespace platform {

class TFileIo {
public:
    explicit TFileIo(TFd fd) : FFd(std::move(fd)) {}
    virtual ~TFileIo() = default;
    TFileIo(const TFileIo&) = delete;
    TFileIo& operator=(const TFileIo&) = delete;

    int Fd() const { return FFd.Get(); }
    // False with errno set when the close reported an error.
    bool Close() { return FFd.Close(); }

    // Each moves what one step can: the bytes moved, 0 at the end (for a
    // write: no room), -1 with errno set.
    virtual ssize_t Read(void* buffer, size_t count);
    virtual ssize_t Write(const void* buffer, size_t count);
    virtual ssize_t ReadAt(void* buffer, size_t count, int64_t offset);
    virtual ssize_t WriteAt(const void* buffer, size_t count, int64_t offset);
    // As lseek: the new position, or -1 with errno set.
    virtual int64_t Seek(int64_t offset, int whence);
    virtual int64_t Position() const;
    // The length in bytes; -1 with errno set.
    virtual int64_t Size() const;

protected:
    TFd FFd;
};

// A block device: its length is the device's, never st_size's 0.
class TBlockDeviceIo : public TFileIo {
public:
    using TFileIo::TFileIo;
    int64_t Size() const override;
};

} // namespace platform
