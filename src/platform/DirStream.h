#pragma once
// The one owner of a directory stream: the names of a directory one at a
// time, "." and ".." left out, closed when the owner goes.
#include <dirent.h>
#include <optional>
#include <string>
#include <utility>

namespace platform {

class TDirStream {
public:
    explicit TDirStream(const std::string& path) : FDir(::opendir(path.c_str())) {}
    TDirStream(TDirStream&& other) noexcept : FDir(std::exchange(other.FDir, nullptr)) {}
    TDirStream& operator=(TDirStream&&) = delete;
    ~TDirStream()
    {
        if (FDir)
            ::closedir(FDir);
    }
    TDirStream(const TDirStream&) = delete;
    TDirStream& operator=(const TDirStream&) = delete;

    // False when the directory could not be opened (errno tells why).
    bool IsOpen() const { return FDir != nullptr; }

    // The next entry, or nullopt at the end (and for a stream that is not open).
    std::optional<dirent> Next()
    {
        if (!FDir)
            return std::nullopt;
        while (const dirent* entry = ::readdir(FDir)) {
            const std::string name = entry->d_name;
            if (name != "." && name != "..")
                return *entry;
        }
        return std::nullopt;
    }

private:
    DIR* FDir;
};

} // namespace platform
