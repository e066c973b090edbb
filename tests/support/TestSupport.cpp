/*
 * Test fixtures that tie temporary folders, environment variables, user identity, loop devices and
 * mounts to object lifetimes, each undoing its change in its destructor. RunCommand is the shared
 * path to shell tools: root checks, loop setup and mounting all build command lines and judge them
 * by exit status. A TLoopDevice is normally made over an image in a TTempDir and a TMount over its
 * device or a partition, so destroying them in reverse order unmounts, detaches and then deletes
 * the image.
 */
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>
#ifdef _WIN32
#include <random>
#else
#include <sys/wait.h>
#endif

namespace testsupport {

TTempDir::TTempDir()
{
#ifdef _WIN32
    // Forward slashes: the tests join names with "/", which Windows takes too.
    std::random_device random;
    // Loops until a name not already taken is created; create_directory returns false for an
    // existing folder, and more than 100 collisions give up.
    for (int attempt = 0; FPath.empty(); ++attempt) {
        const auto path = std::filesystem::temp_directory_path() / ("dwtest." + std::to_string(random()));
        if (std::filesystem::create_directory(path))
            FPath = path.generic_string();
        else if (attempt > 100)
            throw std::runtime_error("cannot make a temporary folder");
    }
#else
    // mkdtemp replaces the XXXXXX in place, so after success pattern holds the created folder's
    // path.
    std::string pattern = (std::filesystem::temp_directory_path() / "dwtest.XXXXXX").string();
    if (!::mkdtemp(pattern.data()))
        throw std::runtime_error("mkdtemp failed");
    FPath = pattern;
#endif
}

TTempDir::~TTempDir()
{
    // The error_code overload keeps the destructor from throwing when removal fails.
    std::error_code ignored;
    std::filesystem::remove_all(FPath, ignored);
}

TScopedEnv::TScopedEnv(const std::string& name, const std::optional<std::string>& value) : FName(name)
{
    // An unset variable leaves FOld empty, so the destructor unsets it again rather than setting
    // it to an empty string.
    if (const char* old = std::getenv(name.c_str()))
        FOld = old;
    Set(value);
}

TScopedEnv::~TScopedEnv()
{
    Set(FOld);
}

void TScopedEnv::Set(const std::optional<std::string>& value)
{
#ifdef _WIN32
    ::_putenv_s(FName.c_str(), value ? value->c_str() : "");
#else
    if (value)
        ::setenv(FName.c_str(), value->c_str(), 1);
    else
        ::unsetenv(FName.c_str());
#endif
}

std::vector<uint8_t> PatternBytes(size_t count, uint32_t seed)
{
    std::vector<uint8_t> bytes(count);
    // The seed is scrambled first; each byte is then the low byte of the state after one xorshift
    // step, so a given count and seed always give the same bytes.
    uint32_t state = seed * 2654435761u + 1;
    for (auto& byte : bytes) {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        byte = static_cast<uint8_t>(state);
    }
    return bytes;
}

void WriteFileBytes(const std::string& path, const std::vector<uint8_t>& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    // The stream state is checked only after writing, which also catches a file that could not be
    // opened.
    if (!out)
        throw std::runtime_error("cannot write " + path);
}

std::vector<uint8_t> ReadFileBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    // A file that cannot be opened reads as an empty vector, not an error.
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

bool FileExists(const std::string& path)
{
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0;
}

int RunCommand(const std::string& command, std::string* output)
{
#ifdef _WIN32
    FILE* pipe = ::_popen(command.c_str(), "r");
#else
    FILE* pipe = ::popen(command.c_str(), "r");
#endif
    if (!pipe)
        return -1;
    std::array<char, 4096> chunk{};
    std::string text;
    size_t n;
    // Everything is read to end of file before closing, so the command has finished when its
    // status is taken.
    while ((n = std::fread(chunk.data(), 1, chunk.size(), pipe)) > 0)
        text.append(chunk.data(), n);
    if (output)
        *output = text;
#ifdef _WIN32
    return ::_pclose(pipe);
#else
    const int status = ::pclose(pipe);
    // pclose gives a wait status; a command ended by a signal reports -1 rather than an exit code.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
#endif
}

bool InCI()
{
    const char* ci = std::getenv("CI");
    return ci && std::string(ci) == "true";
}

std::optional<std::string> RootTestsUnavailable()
{
#ifdef _WIN32
    return std::string("loop devices and mounts are Linux's");
#else
    if (::geteuid() != 0)
        return std::string("needs root for loop devices and mounts");
    // This fails both when every loop device is in use and when losetup itself cannot run.
    if (RunCommand("losetup -f >/dev/null 2>&1") != 0)
        return std::string("no free loop device (losetup -f failed)");
    return std::nullopt;
#endif
}

TOrdinaryUserScope::TOrdinaryUserScope()
{
#ifndef _WIN32
    // The group first: once the user is nobody, changing the group is no longer allowed.
    if (::geteuid() != 0 || ::setegid(kNobodyId) != 0)
        return;
    // If the user cannot change, the group goes back to root so no half switch is left; FActive
    // stays false.
    if (::seteuid(kNobodyId) != 0) {
        (void)::setegid(0);
        return;
    }
    FActive = true;
#endif
}

TOrdinaryUserScope::~TOrdinaryUserScope()
{
#ifndef _WIN32
    if (FActive && (::seteuid(0) != 0 || ::setegid(0) != 0))
        std::abort(); // a test run that cannot become root again must not go on
#endif
}

TLoopDevice::TLoopDevice(const std::string& imagePath, bool partitions)
{
    std::string out;
    const std::string command = std::string("losetup -f --show ") + (partitions ? "-P " : "") + "'" + imagePath + "'";
    if (RunCommand(command, &out) != 0 || out.empty())
        throw std::runtime_error("losetup failed for " + imagePath);
    // losetup --show prints the device with a trailing newline, which is stripped here.
    while (!out.empty() && (out.back() == '\n' || out.back() == ' '))
        out.pop_back();
    FDevice = out;
    if (partitions) {
        // Partition nodes appear through udev, so the code waits for it before checking whether
        // the first one exists, e.g. /dev/loop3p1 for /dev/loop3.
        RunCommand("udevadm settle >/dev/null 2>&1");
        // Kernels built without the MBR parser find no partitions on their
        // own; partx adds them from the table it reads itself.
        if (!FileExists(Partition(1)))
            RunCommand("partx -a '" + FDevice + "' >/dev/null 2>&1");
    }
}

TLoopDevice::~TLoopDevice()
{
    if (!FDevice.empty())
        RunCommand("losetup -d '" + FDevice + "' >/dev/null 2>&1");
}

std::string TLoopDevice::Partition(int number) const
{
    return FDevice + "p" + std::to_string(number);
}

TMount::TMount(const std::string& device, const std::string& mountPoint) : FMountPoint(mountPoint)
{
    std::filesystem::create_directories(mountPoint);
    // mount's error output goes to the pipe and is read and discarded; only the status matters.
    if (RunCommand("mount '" + device + "' '" + mountPoint + "' 2>&1") != 0)
        throw std::runtime_error("mount failed: " + device);
}

bool TMount::StillMounted() const
{
    return RunCommand("mountpoint -q '" + FMountPoint + "'") == 0;
}

TMount::~TMount()
{
    // A test may already have unmounted; mountpoint -q answers 0 only for a live mount point.
    if (StillMounted())
        RunCommand("umount '" + FMountPoint + "' >/dev/null 2>&1");
}

} // namespace testsupport
