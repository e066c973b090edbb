#pragma once
// Shared fixtures: temporary folders, file contents, environment overrides,
// and real loop devices for the tests that need root.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace testsupport {

// A fresh folder removed with everything in it when the object goes.
class TTempDir {
public:
    TTempDir();
    ~TTempDir();
    TTempDir(const TTempDir&) = delete;
    TTempDir& operator=(const TTempDir&) = delete;
    const std::string& Path() const { return FPath; }
    std::string operator/(const std::string& name) const { return FPath + "/" + name; }

private:
    std::string FPath;
};

// Sets (or unsets, with nullopt) an environment variable for the object's lifetime.
class TScopedEnv {
public:
    TScopedEnv(const std::string& name, const std::optional<std::string>& value);
    ~TScopedEnv();

private:
    void Set(const std::optional<std::string>& value);

    std::string FName;
    std::optional<std::string> FOld;
};

std::vector<uint8_t> PatternBytes(size_t count, uint32_t seed = 1); // reproducible, incompressible
void WriteFileBytes(const std::string& path, const std::vector<uint8_t>& bytes);
std::vector<uint8_t> ReadFileBytes(const std::string& path);
bool FileExists(const std::string& path);

// Runs a shell command; returns its exit status, its stdout in *output when given.
int RunCommand(const std::string& command, std::string* output = nullptr);

// Why root-only tests cannot run here, or nullopt. Under CI=true a missing
// prerequisite is a failure, never a skip.
std::optional<std::string> RootTestsUnavailable();

// Skips the test when why (an optional reason) holds one; fails it under CI.
#define DW_REQUIRE_AVAILABLE(why)                                                               \
    do {                                                                                        \
        if (const auto dwWhy = (why)) {                                                         \
            if (::testsupport::InCI())                                                          \
                FAIL() << "CI must run this test, but: " << *dwWhy;                           \
            GTEST_SKIP() << *dwWhy;                                                             \
        }                                                                                       \
    } while (0)

#define DW_REQUIRE_ROOT() DW_REQUIRE_AVAILABLE(::testsupport::RootTestsUnavailable())

bool InCI();

// The user "nobody" (uid and gid 65534), for checks of what an ordinary
// user may do.
constexpr unsigned kNobodyId = 65534;

// Runs with nobody's effective user and group for its lifetime, root's again
// afterwards: for tests of the process's own rights where a fork will not do
// (a Qt application). Needs root; Active() says whether the switch happened.
class TOrdinaryUserScope {
public:
    TOrdinaryUserScope();
    ~TOrdinaryUserScope();
    TOrdinaryUserScope(const TOrdinaryUserScope&) = delete;
    TOrdinaryUserScope& operator=(const TOrdinaryUserScope&) = delete;
    bool Active() const { return FActive; }

private:
    bool FActive = false;
};

// A loop device over an image file, detached on destruction.
class TLoopDevice {
public:
    explicit TLoopDevice(const std::string& imagePath, bool partitions = false);
    ~TLoopDevice();
    TLoopDevice(const TLoopDevice&) = delete;
    TLoopDevice& operator=(const TLoopDevice&) = delete;
    const std::string& Device() const { return FDevice; }
    std::string Partition(int number) const;

private:
    std::string FDevice;
};

// A mounted ext4 file system, unmounted on destruction if still mounted.
class TMount {
public:
    TMount(const std::string& device, const std::string& mountPoint);
    ~TMount();
    bool StillMounted() const;
    const std::string& MountPoint() const { return FMountPoint; }

private:
    std::string FMountPoint;
};

} // namespace testsupport
