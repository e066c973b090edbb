#include "platform/PrivateMount.h"

#include "platform/Fd.h"
#include "platform/OSError.h"
#include "platform/Translation.h"

#include <blkid/blkid.h>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <fcntl.h>
#include <linux/loop.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace platform {

TFileSystemProbe ProbeFileSystem(const std::string& path)
{
    TFileSystemProbe result;
    // Opened here rather than by libblkid, so a failure keeps its errno.
    const TFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    if (!fd.IsOpen()) {
        result.Error = errno;
        return result;
    }
    std::unique_ptr<blkid_struct_probe, decltype(&blkid_free_probe)> probe(blkid_new_probe(), &blkid_free_probe);
    if (!probe || blkid_probe_set_device(probe.get(), fd.Get(), 0, 0) != 0) {
        result.Error = ENOMEM;
        return result;
    }
    result.Readable = true;
    blkid_probe_enable_superblocks(probe.get(), 1);
    blkid_probe_set_superblocks_flags(probe.get(), BLKID_SUBLKS_TYPE | BLKID_SUBLKS_USAGE);
    if (blkid_do_safeprobe(probe.get()) != 0)
        return result;
    const char* usage = nullptr;
    const char* type = nullptr;
    // Swap, RAID members and encrypted volumes have a type too, but no files.
    if (blkid_probe_lookup_value(probe.get(), "USAGE", &usage, nullptr) != 0 || !usage ||
        std::string(usage) != "filesystem")
        return result;
    if (blkid_probe_lookup_value(probe.get(), "TYPE", &type, nullptr) == 0 && type)
        result.Type = type;
    return result;
}

namespace {

// A free loop device bound to the image file; it detaches itself once the
// last user (the mount) lets go of it.
TFd AttachLoopDevice(const std::string& image, dev_t& device, std::string& node)
{
    const TFd backing(::open(image.c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW));
    if (!backing.IsOpen())
        throw EOSError(errno, Tr("Cannot open"), image);
    const TFd control(::open("/dev/loop-control", O_RDWR | O_CLOEXEC));
    if (!control.IsOpen())
        throw EOSError(errno, Tr("Cannot open"), "/dev/loop-control");
    // Another program may take the same free device between the two calls.
    for (int attempt = 0; attempt < 10; ++attempt) {
        const int number = ::ioctl(control.Get(), LOOP_CTL_GET_FREE);
        if (number < 0)
            throw EOSError(errno, Tr("No free loop device for"), image);
        node = "/dev/loop" + std::to_string(number);
        TFd loop(::open(node.c_str(), O_RDWR | O_CLOEXEC));
        if (!loop.IsOpen())
            throw EOSError(errno, Tr("Cannot open"), node);
        loop_config config {};
        config.fd = static_cast<unsigned>(backing.Get());
        config.info.lo_flags = LO_FLAGS_AUTOCLEAR;
        if (::ioctl(loop.Get(), LOOP_CONFIGURE, &config) == 0) {
            struct stat st {};
            ::fstat(loop.Get(), &st);
            device = st.st_rdev;
            return loop;
        }
        if (errno != EBUSY)
            throw EOSError(errno, Tr("Cannot attach a loop device to"), image);
    }
    throw EOSError(EBUSY, Tr("No free loop device for"), image);
}

std::string PrivateFolderBase()
{
    struct stat st {};
    return ::stat("/run", &st) == 0 && S_ISDIR(st.st_mode) ? "/run" : "/tmp";
}

} // namespace

std::unique_ptr<TPrivateMount> TPrivateMount::Mount(const TDriveInfo& drive, const std::string& type)
{
    std::unique_ptr<TPrivateMount> mount(new TPrivateMount());
    std::string source = drive.Target;
    TFd loop; // held until the mount holds the device itself
    if (drive.Virtual) {
        loop = AttachLoopDevice(drive.Target, mount->FDevice, source);
    } else {
        struct stat st {};
        if (::stat(source.c_str(), &st) != 0)
            throw EOSError(errno, Tr("Cannot open"), source);
        if (!S_ISBLK(st.st_mode))
            throw EOSError(ENOTBLK, Tr("Cannot mount"), source);
        mount->FDevice = st.st_rdev;
    }
    // mkdtemp makes the folder 0700: nobody but root reaches the files.
    std::string pattern = PrivateFolderBase() + "/drivewright-mount.XXXXXX";
    if (!::mkdtemp(pattern.data()))
        throw EOSError(errno, Tr("Cannot create a folder to mount"), source);
    mount->FDirectory = pattern;
    if (::mount(source.c_str(), mount->FDirectory.c_str(), type.c_str(), MS_NOSUID | MS_NODEV | MS_NOEXEC,
                nullptr) != 0)
        throw EOSError(errno, TrFill("Cannot mount (%1)", {type}), drive.Target);
    mount->FMounted = true;
    return mount;
}

TPrivateMount::~TPrivateMount()
{
    if (FMounted) {
        // A desktop service may glance at a new mount for a moment.
        bool done = false;
        for (int attempt = 0; attempt < 50 && !done; ++attempt) {
            done = ::umount2(FDirectory.c_str(), UMOUNT_NOFOLLOW) == 0 || errno == EINVAL;
            if (!done && errno != EBUSY)
                break;
            if (!done)
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        // Still held: it leaves the tree now and goes when its last user does.
        if (!done)
            ::umount2(FDirectory.c_str(), MNT_DETACH | UMOUNT_NOFOLLOW);
    }
    if (!FDirectory.empty())
        ::rmdir(FDirectory.c_str());
}

} // namespace platform
