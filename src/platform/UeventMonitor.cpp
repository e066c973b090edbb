/*
 * Turns uevent datagrams into TUevent values and watches a netlink socket for them. ParseUevent
 * accepts the kernel's form, an "ACTION@DEVPATH" header followed by NUL-separated KEY=VALUE
 * fields. It also accepts udev's prefixed form, whose header gives the offset and length of those
 * fields. Both forms end in ParseProperties. OpenKernel makes the non-blocking socket, and
 * DrainBlockEvents empties it each time the descriptor turns readable, reducing all waiting
 * messages to one yes-or-no about block devices.
 */
#include "platform/UeventMonitor.h"

#include "platform/OSError.h"

#include <linux/netlink.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <vector>

namespace platform {

namespace {

// The kernel's own multicast group, and the one udev repeats the events on
// once its rules have run (with the label links made).
constexpr unsigned kKernelGroup = 1;
constexpr unsigned kUdevGroup = 2;

// A udev message starts with this prefix and a header in host byte order
// (the magic alone is in network order) that says where the properties are.
constexpr char kUdevPrefix[] = "libudev";
// Byte positions, inside the udev header, of the two 32-bit host-order fields that locate the
// properties; the header must reach 24 bytes to hold both.
constexpr size_t kUdevPropertiesOffsetAt = 16;
constexpr size_t kUdevPropertiesLengthAt = 20;
constexpr size_t kUdevHeaderMinBytes = 24;

uint32_t ReadHost32(const char* data)
{
    uint32_t value = 0;
    std::memcpy(&value, data, sizeof value);
    return value;
}

// Walks NUL-terminated fields. The last field may lack its NUL; then find stops at size, at passes
// size and the loop ends. Fields with no '=' or with an empty key are skipped, and a repeated key
// keeps its last value.
void ParseProperties(const char* data, size_t size, TUevent& event)
{
    size_t at = 0;
    while (at < size) {
        const size_t end = std::find(data + at, data + size, '\0') - data;
        const std::string field(data + at, end - at);
        const auto eq = field.find('=');
        if (eq != std::string::npos && eq > 0)
            event.Properties[field.substr(0, eq)] = field.substr(eq + 1);
        at = end + 1;
    }
    // A kernel message has already set Action from its header, and that value wins; a udev message
    // gets its action only from the ACTION property.
    const auto action = event.Properties.find("ACTION");
    if (event.Action.empty() && action != event.Properties.end())
        event.Action = action->second;
}

} // namespace

bool TUevent::IsBlockDevice() const
{
    const auto subsystem = Properties.find("SUBSYSTEM");
    return subsystem != Properties.end() && subsystem->second == "block";
}

std::optional<TUevent> ParseUevent(const char* data, size_t size)
{
    TUevent event;
    // sizeof counts the terminating NUL, so all 8 bytes of "libudev\0" must match; a kernel header
    // merely starting with "libudev" is parsed the other way.
    if (size >= sizeof kUdevPrefix && std::memcmp(data, kUdevPrefix, sizeof kUdevPrefix) == 0) {
        if (size < kUdevHeaderMinBytes)
            return std::nullopt;
        const size_t offset = ReadHost32(data + kUdevPropertiesOffsetAt);
        const size_t length = ReadHost32(data + kUdevPropertiesLengthAt);
        // offset <= size is tested before size - offset is taken, so the subtraction cannot wrap;
        // a properties block starting inside the header is refused.
        if (offset < kUdevHeaderMinBytes || offset > size || length > size - offset)
            return std::nullopt;
        ParseProperties(data + offset, length, event);
    } else {
        const char* headerEnd = static_cast<const char*>(std::memchr(data, '\0', size));
        const size_t headerBytes = headerEnd ? static_cast<size_t>(headerEnd - data) : size;
        const std::string header(data, headerBytes);
        const auto at = header.find('@');
        // For "add@/devices/x", Action becomes "add"; an '@' at position 0 would give an empty
        // action.
        if (at == std::string::npos || at == 0)
            return std::nullopt;
        event.Action = header.substr(0, at);
        if (headerEnd)
            ParseProperties(headerEnd + 1, size - headerBytes - 1, event);
    }
    if (event.Action.empty())
        return std::nullopt;
    return event;
}

TUeventMonitor TUeventMonitor::OpenKernel()
{
    // Non-blocking, so DrainBlockEvents can read until the queue is empty.
    TFd fd(::socket(AF_NETLINK, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, NETLINK_KOBJECT_UEVENT));
    if (!fd.IsOpen())
        throw EOSError(errno, "Cannot listen to device events", "");
    sockaddr_nl address{};
    address.nl_family = AF_NETLINK;
    address.nl_groups = kKernelGroup | kUdevGroup;
    if (::bind(fd.Get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        // Some sandboxes allow only the kernel's group.
        address.nl_groups = kKernelGroup;
        if (::bind(fd.Get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
            throw EOSError(errno, "Cannot listen to device events", "");
    }
    return TUeventMonitor(std::move(fd));
}

bool TUeventMonitor::DrainBlockEvents()
{
    bool changed = false;
    // One datagram per recv; a longer one is cut to this size and may then fail to parse.
    std::vector<char> buffer(16384);
    for (;;) {
        const ssize_t got = ::recv(FFd.Get(), buffer.data(), buffer.size(), MSG_DONTWAIT);
        // Any error other than EINTR or ENOBUFS ends the drain with what has been seen so far.
        if (got < 0) {
            if (errno == EINTR)
                continue;
            // The queue overflowed: events were lost, so assume the worst.
            if (errno == ENOBUFS) {
                changed = true;
                continue;
            }
            return changed; // EAGAIN: nothing more waiting
        }
        if (got == 0)
            return changed;
        const auto event = ParseUevent(buffer.data(), static_cast<size_t>(got));
        if (event && event->IsBlockDevice())
            changed = true;
    }
}

} // namespace platform
