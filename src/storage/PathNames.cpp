#include "storage/PathNames.h"

#include <algorithm>
#include <fcntl.h>
#include <sys/stat.h>

namespace {

bool Exists(const std::string& path)
{
    struct stat info {};
    return !path.empty() && ::fstatat(AT_FDCWD, path.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0;
}

} // namespace

std::string ShortPathOf(const std::string& path)
{
    return Exists(path) ? path : "";
}

std::string LongPathOf(const std::string& path)
{
    return ShortPathOf(path);
}

std::string FindLongName(const std::string& path)
{
    return Exists(path) ? path.substr(path.rfind('/') + 1) : "";
}

int CountChar(char c, const std::string& text)
{
    return static_cast<int>(std::count(text.begin(), text.end(), c));
}
