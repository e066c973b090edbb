#pragma once
// Fixtures of the erase tests: small directory trees and a user locale whose
// decimal separator is a comma.
#include "support/TestSupport.h"

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#if defined(__SANITIZE_ADDRESS__)
#define ERASE_TEST_LSAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define ERASE_TEST_LSAN 1
#endif
#endif
#ifdef ERASE_TEST_LSAN
#include <sanitizer/lsan_interface.h>
#endif

namespace erasetest {

// Creates entries below root: a name ending in "/" is a directory, any other
// a file holding its own name.
void MakeTree(const std::string& root, std::initializer_list<std::string> entries);

// Every path the iterator returns until the walk ends.
template <class TIterator>
std::vector<std::string> WalkAll(TIterator& iterator)
{
    std::vector<std::string> paths;
    for (std::string path = iterator.Next(); !path.empty(); path = iterator.Next())
        paths.push_back(path);
    return paths;
}

// The folder holding a compiled de_DE.UTF-8 locale (for LOCPATH), built once
// per process with localedef; nullopt when it cannot be built here.
const std::optional<std::string>& GermanLocaleDir();

// Makes de_DE.UTF-8 the user's locale for one category (LC_ALL, LC_NUMERIC,
// ...) while it lives; the others stay "C". Needs GermanLocaleDir().
class TGermanUserLocale {
public:
    explicit TGermanUserLocale(const std::string& category);

private:
    testsupport::TScopedEnv FPath, FLang, FAll, FCategory;
#ifdef ERASE_TEST_LSAN
    // glibc's newlocale keeps the list it makes of LOCPATH for good.
    __lsan::ScopedDisabler FNoLeakCheck;
#endif
};

// The bytes of a device or file as the medium holds them (read with
// O_DIRECT, bypassing the page cache).
std::vector<uint8_t> ReadMedium(const std::string& path, int64_t offset = 0, int64_t count = -1);
// Where needle starts in haystack; -1 when it does not occur.
int64_t FindBytes(const std::vector<uint8_t>& haystack, const std::vector<uint8_t>& needle);
// A marker no overwrite method writes by chance.
std::vector<uint8_t> MarkerBytes(const std::string& tag);

// A small ext4 card on a real loop device, mounted, and the only drive of
// the drive table, E:. Options go to mkfs.ext4 (4 KiB blocks and 256-byte
// inodes by default, so times keep their nanoseconds).
class TExt4Card {
public:
    explicit TExt4Card(int sizeMiB, const std::string& mkfsOptions = "-b 4096 -I 256");
    ~TExt4Card();

    const std::string& Root() const { return FRoot; }
    const std::string& Device() const { return FLoop->Device(); }
    // The sparse file behind the loop device.
    std::string Image() const { return FDir / "card.img"; }
    std::string operator/(const std::string& name) const { return FRoot + "/" + name; }
    void Unmount();
    void Mount();
    // The kernel's name of the device, as /sys/fs/ext4 names it.
    std::string KernelName() const;
    // statvfs f_bfree in bytes.
    int64_t FreeBytes() const;

private:
    testsupport::TTempDir FDir;
    std::string FRoot;
    std::unique_ptr<testsupport::TLoopDevice> FLoop;
    std::unique_ptr<testsupport::TMount> FMount;
    std::optional<testsupport::TScopedEnv> FDrives;
};

} // namespace erasetest

// Skips (fails in CI) a test that needs the German locale when it cannot be built.
#define ERASE_REQUIRE_GERMAN_LOCALE()                                                      \
    do {                                                                                   \
        if (!::erasetest::GermanLocaleDir()) {                                             \
            if (::testsupport::InCI())                                                     \
                FAIL() << "CI must run this test, but localedef cannot build de_DE.UTF-8"; \
            GTEST_SKIP() << "localedef cannot build de_DE.UTF-8 (package locales)";        \
        }                                                                                  \
    } while (0)
