#pragma once
// An open directory listing, read one entry at a time, behind one move-only
// owner that closes it.
#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace platform {

struct TDirEntry {
    std::string Name;
    bool IsDirectory = false; // a directory itself; a link to one is not
};

class TDirStream {
public:
    TDirStream() = default;
    TDirStream(const TDirStream&) = delete;
    TDirStream& operator=(const TDirStream&) = delete;
    TDirStream(TDirStream&& other) noexcept : FDir(std::exchange(other.FDir, nullptr)) {}
    TDirStream& operator=(TDirStream&& other) noexcept
    {
        if (this != &other) {
            Release();
            FDir = std::exchange(other.FDir, nullptr);
        }
        return *this;
    }
    ~TDirStream() { Release(); }

    // Opens a directory for listing; a stream that is not open (errno set)
    // when it cannot be. With followLink false a symbolic link as the last
    // component is refused, so a walk that listed a real directory is not led
    // elsewhere by a link put in its place.
    static TDirStream Open(const std::string& path, bool followLink = true)
    {
        TDirStream stream;
        const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | (followLink ? 0 : O_NOFOLLOW));
        if (fd < 0)
            return stream;
        stream.FDir = ::fdopendir(fd);
        if (!stream.FDir) {
            const int error = errno;
            ::close(fd);
            errno = error;
        }
        return stream;
    }

    bool IsOpen() const { return FDir != nullptr; }

    // The next entry other than "." and "..", in the order the file system
    // keeps them. False at the end and on a read error (errno tells which:
    // 0 at the end).
    bool Next(TDirEntry& entry)
    {
        if (!FDir)
            return false;
        for (;;) {
            errno = 0;
            const dirent* found = ::readdir(FDir);
            if (!found)
                return false;
            if (std::strcmp(found->d_name, ".") == 0 || std::strcmp(found->d_name, "..") == 0)
                continue;
            entry.Name = found->d_name;
            entry.IsDirectory = found->d_type == DT_DIR;
            if (found->d_type == DT_UNKNOWN) {
                // Some file systems leave the type to a stat of its own.
                struct stat info {};
                entry.IsDirectory = ::fstatat(::dirfd(FDir), found->d_name, &info, AT_SYMLINK_NOFOLLOW) == 0 &&
                                    S_ISDIR(info.st_mode);
            }
            return true;
        }
    }

private:
    void Release()
    {
        if (FDir)
            ::closedir(FDir);
        FDir = nullptr;
    }

    DIR* FDir = nullptr;
};

} // namespace platform
