/*
 * Decides whether a path may take the program's output and whether it lies on a given drive.
 * OutputFileRefusal returns the reason as text, or nullopt when the path may be used: device
 * names, links and folders are refused, an existing file is accepted, and a new file needs an
 * existing folder. OutputFileOnDrive compares normalized full paths for a virtual volume and the
 * drive letter for a lettered one.
 */
#include "platform/OutputFile.h"

#include "platform/FileSystem.h"
#include "platform/OSError.h"
#include "platform/Translation.h"
#include "platform/win/Win32.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>

namespace platform {

namespace {

bool IsSeparator(char c)
{
    return c == '/' || c == '\\';
}

// The folder a path's last part lives in ("." for a bare name).
std::string FolderOf(const std::string& path)
{
    std::string trimmed = path;
    // Trailing separators go, but a lone root separator is kept.
    while (trimmed.size() > 1 && IsSeparator(trimmed.back()))
        trimmed.pop_back();
    const auto slash = trimmed.find_last_of("/\\");
    if (slash == std::string::npos)
        return trimmed.size() == 2 && trimmed[1] == ':' ? trimmed + "\\" : ".";
    // Example: "C:\out\a.bin" gives "C:\out"; "C:\a.bin" keeps the separator and gives "C:\";
    // "\a.bin" gives "\"; a bare "C:" gives "C:\".
    return trimmed.substr(0, slash + (slash == 0 || trimmed[slash - 1] == ':' ? 1 : 0));
}

// The full path, with one kind of separator and one case, to compare.
std::string Comparable(const std::string& path)
{
    const std::wstring wide = win::Wide(path);
    std::wstring full(32768, L'\0');
    const DWORD length = ::GetFullPathNameW(wide.c_str(), static_cast<DWORD>(full.size()), full.data(), nullptr);
    // When the full path cannot be had, the path as given is compared instead.
    std::string text = length > 0 && length < full.size() ? win::Narrow(full.substr(0, length)) : path;
    std::replace(text.begin(), text.end(), '/', '\\');
    std::transform(text.begin(), text.end(), text.begin(),
                   [](char c) { return static_cast<char>(std::tolower(static_cast<unsigned char>(c))); });
    // Trailing separators go except the root's, so "c:\" stays as it is and "c:\dir\" becomes
    // "c:\dir".
    while (text.size() > 3 && text.back() == '\\')
        text.pop_back();
    return text;
}

DWORD AttributesOf(const std::string& path)
{
    return ::GetFileAttributesW(win::Wide(path).c_str());
}

} // namespace

std::optional<std::string> OutputFileRefusal(const std::string& path)
{
    if (path.empty())
        return std::string(std::strerror(ENOENT));
    // The last test refuses any name in the device namespace, not only one IsDevicePath accepts.
    if (IsDevicePath(path) || IsWholeCardPath(path) || path.rfind("\\\\.\\", 0) == 0)
        return std::string(Tr("it is a block device"));
    const DWORD attributes = AttributesOf(path);
    if (attributes != INVALID_FILE_ATTRIBUTES) {
        if (attributes & FILE_ATTRIBUTE_REPARSE_POINT)
            return std::string(Tr("it is a symbolic link"));
        if (attributes & FILE_ATTRIBUTE_DIRECTORY)
            return std::string(Tr("it is a folder"));
        return std::nullopt;
    }
    // Any failure other than a missing path is reported by its own text.
    const int error = win::ErrnoOf(::GetLastError());
    if (error != ENOENT)
        return std::string(std::strerror(error));
    // A new file: its folder must be there.
    const DWORD folder = AttributesOf(FolderOf(path));
    if (folder == INVALID_FILE_ATTRIBUTES)
        return std::string(std::strerror(ENOENT));
    if (!(folder & FILE_ATTRIBUTE_DIRECTORY))
        return std::string(std::strerror(ENOTDIR));
    return std::nullopt;
}

bool OutputFileOnDrive(const std::string& path, const TDriveInfo& drive)
{
    const std::string file = Comparable(path);
    if (drive.Virtual) {
        // A virtual volume's backing file itself counts as on the drive.
        if (file == Comparable(drive.Target))
            return true;
        if (drive.MountPoint.empty())
            return false;
        const std::string root = Comparable(drive.MountPoint);
        // Example: root "d:\mnt" matches "d:\mnt\x" but not "d:\mntx"; a root that ends in a
        // separator needs no check of the next character.
        return file.size() > root.size() && file.compare(0, root.size(), root) == 0 &&
               (root.back() == '\\' || file[root.size()] == '\\');
    }
    // A lettered volume: a file on it has its letter.
    return file.size() >= 2 && file[1] == ':' &&
           std::toupper(static_cast<unsigned char>(file[0])) == std::toupper(static_cast<unsigned char>(drive.Letter));
}

} // namespace platform
