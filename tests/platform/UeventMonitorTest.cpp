// The drive lists refresh on the kernel's uevents. A parser that misreads a
// message (or reads past its end), a monitor that reacts to every USB mouse,
// or one that misses a block device's event leaves a list showing drives
// that are gone, or a card that was just put in missing.
#include "platform/UeventMonitor.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <cstring>
#include <optional>
#include <poll.h>
#include <sys/socket.h>

using namespace testsupport;

namespace {

std::string KernelMessage(const std::string& action, const std::string& subsystem, const std::string& devName)
{
    std::string message = action + "@/devices/virtual/block/" + devName;
    for (const std::string& field : {"ACTION=" + action, "DEVPATH=/devices/virtual/block/" + devName,
                                     "SUBSYSTEM=" + subsystem, "DEVNAME=" + devName, std::string("DEVTYPE=disk")})
        message += std::string(1, '\0') + field;
    return message + '\0';
}

// udev's form: "libudev\0", the magic in network order, then the header
// size and where the properties are, in host order.
std::string UdevMessage(const std::string& properties)
{
    std::string header(40, '\0');
    std::memcpy(header.data(), "libudev", 8);
    const uint32_t magic = htonl(0xfeedcafe), size = 40, offset = 40,
                   length = static_cast<uint32_t>(properties.size());
    std::memcpy(header.data() + 8, &magic, 4);
    std::memcpy(header.data() + 12, &size, 4);
    std::memcpy(header.data() + 16, &offset, 4);
    std::memcpy(header.data() + 20, &length, 4);
    return header + properties;
}

TEST(UeventParse, ReadsKernelAndUdevMessages)
{
    const auto kernel = platform::ParseUevent(KernelMessage("add", "block", "sdb").data(),
                                              KernelMessage("add", "block", "sdb").size());
    ASSERT_TRUE(kernel);
    EXPECT_EQ(kernel->Action, "add");
    EXPECT_EQ(kernel->Properties.at("DEVNAME"), "sdb");
    EXPECT_TRUE(kernel->IsBlockDevice());

    static const char kProperties[] = "ACTION=remove\0SUBSYSTEM=block\0DEVNAME=/dev/sdb1";
    const std::string udev = UdevMessage(std::string(kProperties, sizeof kProperties));
    const auto fromUdev = platform::ParseUevent(udev.data(), udev.size());
    ASSERT_TRUE(fromUdev);
    EXPECT_EQ(fromUdev->Action, "remove");
    EXPECT_EQ(fromUdev->Properties.at("DEVNAME"), "/dev/sdb1");
    EXPECT_TRUE(fromUdev->IsBlockDevice());

    const std::string usb = KernelMessage("add", "usb", "bus/usb/001/004");
    EXPECT_FALSE(platform::ParseUevent(usb.data(), usb.size())->IsBlockDevice());
}

TEST(UeventParse, RefusesWhatIsNoMessage)
{
    std::string udevPastItsEnd = UdevMessage("SUBSYSTEM=block");
    const uint32_t tooLong = 4096;
    std::memcpy(udevPastItsEnd.data() + 20, &tooLong, 4);
    const std::string cases[] = {
        "",
        std::string("no action here\0SUBSYSTEM=block", 30),
        std::string("@/devices/x\0SUBSYSTEM=block", 27),
        std::string("libudev\0short", 13),
        udevPastItsEnd,
        UdevMessage("SUBSYSTEM=block"), // no action among the properties
    };
    for (const auto& text : cases)
        EXPECT_FALSE(platform::ParseUevent(text.data(), text.size())) << testing::PrintToString(text);
}

// A socket pair stands in for the kernel: one end is the monitor's, the
// test writes messages into the other.
class InjectedUevents : public ::testing::Test {
protected:
    void SetUp() override
    {
        int pair[2];
        ASSERT_EQ(::socketpair(AF_UNIX, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0, pair), 0);
        Monitor.emplace(platform::TFd(pair[0]));
        Sender = platform::TFd(pair[1]);
    }
    void Send(const std::string& message) { ASSERT_EQ(::send(Sender.Get(), message.data(), message.size(), 0), ssize_t(message.size())); }

    std::optional<platform::TUeventMonitor> Monitor;
    platform::TFd Sender;
};

TEST_F(InjectedUevents, OnlyBlockDevicesCount)
{
    EXPECT_FALSE(Monitor->DrainBlockEvents()) << "nothing waiting";
    Send(KernelMessage("add", "usb", "bus/usb/001/004"));
    Send("garbage");
    EXPECT_FALSE(Monitor->DrainBlockEvents());
    Send(KernelMessage("add", "usb", "bus/usb/001/005"));
    Send(KernelMessage("add", "block", "sdc"));
    Send(KernelMessage("add", "block", "sdc1"));
    EXPECT_TRUE(Monitor->DrainBlockEvents());
    EXPECT_FALSE(Monitor->DrainBlockEvents()) << "all of a burst is read at once";
}

// The kernel tells of a loop device being attached, as of a card put in.
TEST(KernelUevents, AnAttachedLoopDeviceIsHeardOf)
{
    DW_REQUIRE_ROOT();
    auto monitor = platform::TUeventMonitor::OpenKernel();
    monitor.DrainBlockEvents(); // whatever other programs did before
    TTempDir dir;
    WriteFileBytes(dir / "card.img", std::vector<uint8_t>(1 << 20));
    TLoopDevice loop(dir / "card.img");
    bool heard = false;
    for (int wait = 0; wait < 50 && !heard; ++wait) {
        pollfd readable{monitor.Fd(), POLLIN, 0};
        if (::poll(&readable, 1, 100) > 0)
            heard = monitor.DrainBlockEvents();
    }
    EXPECT_TRUE(heard) << "no block uevent within 5 seconds of attaching " << loop.Device();
}

} // namespace
