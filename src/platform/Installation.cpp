/*
 * Finds files installed beside the running program. The executable's path comes from
 * /proc/self/exe. InstalledFile climbs from the executable's bin folder to its prefix and accepts
 * the file only if it exists there as an ordinary file.
 */
#include "platform/Installation.h"

#include <climits>
#include <cstdlib>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

std::string ExecutablePath()
{
    char path[PATH_MAX];
    const ssize_t length = ::readlink("/proc/self/exe", path, sizeof path - 1);
    if (length <= 0)
        return {};
    return std::string(path, static_cast<size_t>(length));
}

std::optional<std::string> InstalledFile(const std::string& relativePath, const std::string& executable)
{
    const auto slash = executable.rfind('/');
    if (slash == std::string::npos)
        return std::nullopt;
    const std::string binDir = executable.substr(0, slash);
    const auto binSlash = binDir.rfind('/');
    // For example, /usr/bin/tool gives binDir /usr/bin and prefix /usr. An executable whose folder
    // is not named bin yields nullopt.
    if (binSlash == std::string::npos || binDir.substr(binSlash + 1) != "bin")
        return std::nullopt;
    const std::string file = binDir.substr(0, binSlash) + "/" + relativePath;
    struct stat st {};
    if (::stat(file.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
        return std::nullopt;
    return file;
}

} // namespace platform
