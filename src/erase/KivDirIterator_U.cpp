#include "erase/KivDirIterator_U.h"

#include "platform/DirStream.h"

#include <fcntl.h>
#include <sys/stat.h>

namespace dir_walk {

namespace {

// Is the path the root of a mounted file system ("/" included)?
bool IsMountRoot(const std::string& path)
{
    struct statx self {};
    if (::statx(AT_FDCWD, path.c_str(), AT_NO_AUTOMOUNT, STATX_BASIC_STATS, &self) != 0)
        return false;
    if (self.stx_attributes_mask & STATX_ATTR_MOUNT_ROOT)
        return (self.stx_attributes & STATX_ATTR_MOUNT_ROOT) != 0;
    // Kernels before 5.8: the parent lies on another device, or is the directory itself.
    struct stat here {}, parent {};
    if (::stat(path.c_str(), &here) != 0 || ::stat(JoinPath(path, "..").c_str(), &parent) != 0)
        return false;
    return here.st_dev != parent.st_dev || here.st_ino == parent.st_ino;
}

char FoldAscii(char c)
{
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

} // namespace

std::string JoinPath(const std::string& dir, const std::string& name)
{
    return !dir.empty() && dir.back() == '/' ? dir + name : dir + "/" + name;
}

std::string StripTrailingSeparator(const std::string& path)
{
    if (path.size() > 1 && path.back() == '/' && !IsMountRoot(path))
        return path.substr(0, path.size() - 1);
    return path;
}

bool MatchesMask(const std::string& name, const std::string& mask)
{
    if (mask == "*.*" || mask == "*")
        return true;
    // Greedy match with one backtrack point: the last "*" seen.
    size_t n = 0, m = 0, starMask = std::string::npos, starName = 0;
    while (n < name.size()) {
        if (m < mask.size() && (mask[m] == '?' || FoldAscii(mask[m]) == FoldAscii(name[n]))) {
            ++n;
            ++m;
        } else if (m < mask.size() && mask[m] == '*') {
            starMask = m++;
            starName = n;
        } else if (starMask != std::string::npos) {
            m = starMask + 1;
            n = ++starName;
        } else {
            return false;
        }
    }
    while (m < mask.size() && mask[m] == '*')
        ++m;
    return m == mask.size();
}

bool IsHiddenName(const std::string& name)
{
    return !name.empty() && name[0] == '.';
}

} // namespace dir_walk

using namespace dir_walk;

void TKivDirIterator::SetDirectory(const std::string& directory)
{
    FDirectory = directory;
    Reset();
}

void TKivDirIterator::SetDirMask(const std::string& mask)
{
    FDirMask = mask;
    Reset();
}

void TKivDirIterator::Reset()
{
    FLevels.clear();
    if (FDirectory.empty())
        return;
    // The start level holds one empty name: visiting it returns the start directory itself.
    FLevels.push_back({StripTrailingSeparator(FDirectory), {""}, -1});
}

void TKivDirIterator::PushLevel(const std::string& path)
{
    // Only the start directory may be reached through a link; below it a
    // listed directory is opened only if it still is one.
    const bool isStart = FLevels.size() == 1;
    TKivDirIteratorLevel level{path, {}, -1};
    auto listing = platform::TDirStream::Open(path, isStart);
    platform::TDirEntry entry;
    while (listing.Next(entry))
        if (entry.IsDirectory && !IsHiddenName(entry.Name) && MatchesMask(entry.Name, FDirMask))
            level.SubDirs.push_back(entry.Name);
    FLevels.push_back(std::move(level));
}

std::string TKivDirIterator::Next()
{
    while (!FLevels.empty()) {
        auto& top = FLevels.back();
        ++top.Index;
        const bool pastEnd = static_cast<size_t>(top.Index) >= top.SubDirs.size();
        if (!FReverseFormat) {
            if (pastEnd) {
                FLevels.pop_back();
                continue;
            }
            const std::string path = JoinPath(top.Path, top.SubDirs[top.Index]);
            PushLevel(path);
            return StripTrailingSeparator(path);
        }
        if (pastEnd) {
            // Every subdirectory of this level is returned: now the directory itself.
            FLevels.pop_back();
            if (FLevels.empty())
                return "";
            const auto& parent = FLevels.back();
            return StripTrailingSeparator(JoinPath(parent.Path, parent.SubDirs[parent.Index]));
        }
        PushLevel(JoinPath(top.Path, top.SubDirs[top.Index]));
    }
    return "";
}
