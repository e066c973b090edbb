#pragma once
// Hot-plug of block devices, from the kernel's uevents: a netlink socket the
// kernel (and udev, once it has made its links) tells of every device that
// comes, goes or changes. A message is only a hint that the drive table may
// have changed; the table itself is always read again from sysfs, so a
// forged or malformed message can at most cause one more reading.
#include "platform/Fd.h"

#include <cstddef>
#include <map>
#include <optional>
#include <string>

namespace platform {

// One message: the action ("add", "remove", "change", ...) and its KEY=VALUE
// properties (SUBSYSTEM, DEVNAME, DEVTYPE, DISKSEQ, ...).
struct TUevent {
    std::string Action;
    std::map<std::string, std::string> Properties;

    bool IsBlockDevice() const;
};

// Parses a kernel message ("ACTION@DEVPATH\0KEY=VALUE\0...") or a udev one
// ("libudev\0" and a header locating the same properties); nullopt when it is
// neither.
std::optional<TUevent> ParseUevent(const char* data, size_t size);

class TUeventMonitor {
public:
    // Listens to the kernel's and udev's uevent groups. Any user may.
    // Throws EOSError when the socket cannot be made.
    static TUeventMonitor OpenKernel();
    // Reads datagrams from fd instead, one message each: tests hand in one
    // end of a socket pair and inject messages through the other.
    explicit TUeventMonitor(TFd fd) : FFd(std::move(fd)) {}

    // The descriptor to wait on; it never blocks.
    int Fd() const { return FFd.Get(); }

    // Reads every message waiting and says whether one of them may change
    // the drive table: a block device event, or messages lost to an
    // overflowing queue.
    bool DrainBlockEvents();

private:
    TFd FFd;
};

} // namespace platform
