#include "platform/Installation.h"

#include "platform/win/Win32.h"

namespace platform {

std::string ExecutablePath()
{
    std::wstring path(32768, L'\0');
    const DWORD length = ::GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    if (length == 0 || length >= path.size())
        return {};
    path.resize(length);
    return win::Narrow(path);
}

// The Windows build installs no manual pages or catalogues beside itself.
std::optional<std::string> InstalledFile(const std::string&, const std::string&)
{
    return std::nullopt;
}

} // namespace platform
