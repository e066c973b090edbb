/*
 * Gives the portable core its Windows answers about the process, paths, time, the console and open
 * files. Most functions reach an open TFile's Windows handle through its C runtime descriptor
 * (HandleOf) and call Win32 directly, turning a failure into an errno value through win::ErrnoOf
 * or into an empty result. Trimming and unmounting a volume that is only read are refused with
 * ENOSYS. IsMountedForWriting counts every block device as mounted, so a volume is let go only
 * through the lock taken when it is opened for writing.
 */
#include "platform/Native.h"

#include "platform/OSError.h"
#include "platform/win/Win32.h"

#include <shellapi.h>

#include <bit>
#include <cerrno>
#include <csignal>
#include <io.h>

namespace platform {

namespace {

// The descriptor keeps ownership of the handle, so nothing here closes it.
HANDLE HandleOf(const TFile& file)
{
    return reinterpret_cast<HANDLE>(::_get_osfhandle(file.Fd()));
}

// A wide-text query that answers with its length: asked again with the room.
template <class TQuery>
std::string AskWide(TQuery query)
{
    std::wstring text(MAX_PATH, L'\0');
    DWORD length = query(text.data(), static_cast<DWORD>(text.size()));
    // When the room is short the query answers with the size it needs, terminator included, and
    // when it fits, with the length copied without it. Example: a 300-character name asked with
    // 260 slots answers 301, and asked again with 301 slots answers 300.
    if (length > text.size()) {
        text.resize(length);
        length = query(text.data(), static_cast<DWORD>(text.size()));
    }
    // Zero is a failure; a length still above the room means the name grew between the two calls.
    if (length == 0 || length > text.size())
        return {};
    text.resize(length);
    return win::Narrow(text);
}

} // namespace

bool IsVolumePath(const std::string& path)
{
    return IsDevicePath(path);
}

// Opens the existing path with every share mode to test the rights; backup semantics let a folder
// open too. Only a refusal of access answers false; a missing path or any other error answers true
// and leaves that failure to the real open.
bool MayAccessPath(const std::string& path, bool write)
{
    const HANDLE handle = ::CreateFileW(win::Wide(path).c_str(), write ? GENERIC_READ | GENERIC_WRITE : GENERIC_READ,
                                       FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                       OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (handle == INVALID_HANDLE_VALUE)
        return ::GetLastError() != ERROR_ACCESS_DENIED;
    ::CloseHandle(handle);
    return true;
}

// Each argument is taken from the wide command line through win::Narrow rather than from the
// runtime's narrow argv, which is used only when that parse fails.
std::vector<std::string> ProgramArguments(int argc, char** argv)
{
    int count = 0;
    wchar_t** wide = ::CommandLineToArgvW(::GetCommandLineW(), &count);
    if (!wide)
        return std::vector<std::string>(argv, argv + argc);
    std::vector<std::string> arguments;
    for (int i = 0; i < count; ++i)
        arguments.push_back(win::Narrow(wide[i]));
    ::LocalFree(wide);
    return arguments;
}

std::optional<std::string> EnvironmentValue(const char* name)
{
    const std::wstring wideName = win::Wide(name);
    // With no room, the call answers with the size the value needs, terminator included, or zero
    // when the variable is not set.
    const DWORD room = ::GetEnvironmentVariableW(wideName.c_str(), nullptr, 0);
    if (room == 0)
        return std::nullopt;
    std::wstring value(room, L'\0');
    const DWORD length = ::GetEnvironmentVariableW(wideName.c_str(), value.data(), room);
    // The second call answers with the length without the terminator; a length not below the room
    // means the value grew between the calls.
    if (length >= room)
        return std::nullopt;
    value.resize(length);
    return win::Narrow(value);
}

// The width of the visible window, not of the buffer: Left 0 and Right 119 give 120 columns. Zero
// when the descriptor is not a console, as when output goes to a file.
int TerminalColumns(int fd)
{
    CONSOLE_SCREEN_BUFFER_INFO console{};
    const HANDLE handle = reinterpret_cast<HANDLE>(::_get_osfhandle(fd));
    if (!::GetConsoleScreenBufferInfo(handle, &console))
        return 0;
    return console.srWindow.Right - console.srWindow.Left + 1;
}

void InstallStopHandler(void (*handler)(int signal))
{
    // The C runtime turns the console's Ctrl+C into SIGINT and Ctrl+Break
    // into SIGBREAK; it restores the default after each, so a second press
    // ends the program.
    ::signal(SIGINT, handler);
    ::signal(SIGBREAK, handler);
    ::signal(SIGTERM, handler);
}

// A failed open or query of the token reads as not elevated.
bool RunsAsAdministrator()
{
    HANDLE token = nullptr;
    if (!::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, &token))
        return false;
    TOKEN_ELEVATION elevation{};
    DWORD bytes = 0;
    const bool elevated = ::GetTokenInformation(token, TokenElevation, &elevation, sizeof elevation, &bytes) &&
                          elevation.TokenIsElevated != 0;
    ::CloseHandle(token);
    return elevated;
}

// Returns 0 or an errno value rather than setting errno. Example: instant 0 gives
// 116444736000000000 ticks, stored as their low and high 32 bits.
int SetFileTimesTo(const TFile& file, time_t instant)
{
    // FILETIME counts 100 ns from 1601-01-01; Windows sets creation too.
    const uint64_t ticks = (static_cast<uint64_t>(instant) + 11644473600ULL) * 10000000ULL;
    FILETIME time{static_cast<DWORD>(ticks), static_cast<DWORD>(ticks >> 32)};
    if (::SetFileTime(HandleOf(file), &time, &time, &time))
        return 0;
    return win::ErrnoOf(::GetLastError());
}

// _mkgmtime reads the local broken-down time as if it were UTC, so the difference is how far local
// time is ahead, daylight saving included. Example: at UTC+2, 12:00 UTC reads as 14:00, giving
// 7200. A failed conversion gives 0.
int64_t LocalTimeOffset(time_t instant)
{
    tm local{};
    if (::localtime_s(&local, &instant) != 0)
        return 0;
    return static_cast<int64_t>(::_mkgmtime(&local) - instant);
}

// Windows trims through its own file systems and storage stack; the
// program does not ask for it there.
int DiscardRange(const TFile&, int64_t, int64_t, bool* zeroed)
{
    *zeroed = false;
    return ENOSYS;
}

int TrimFreeBlocksOf(const std::string&)
{
    return ENOSYS;
}

// Zeroes the range from offset up to but not including offset + length: offset 4096 and length
// 8192 end at 12288. Only ordinary files are handled; false on any other or on failure, with errno
// not set here.
bool ZeroRangeOf(TFile& file, int64_t offset, int64_t length)
{
    if (file.Kind() != TFileKind::fkRegular)
        return false;
    FILE_ZERO_DATA_INFORMATION range{};
    range.FileOffset.QuadPart = offset;
    range.BeyondFinalZero.QuadPart = offset + length;
    DWORD returned = 0;
    return ::DeviceIoControl(HandleOf(file), FSCTL_SET_ZERO_DATA, &range, sizeof range, nullptr, 0, &returned,
                             nullptr) != 0;
}

// The allocated ranges of a sparse ordinary file up to size. Nothing when the file is not
// ordinary, is not marked sparse, the query fails, or the ranges cover the whole size.
std::optional<std::vector<TDataRange>> DataRangesOf(TFile& file, int64_t size)
{
    if (file.Kind() != TFileKind::fkRegular)
        return std::nullopt;
    const HANDLE handle = HandleOf(file);
    BY_HANDLE_FILE_INFORMATION info{};
    if (!::GetFileInformationByHandle(handle, &info) || !(info.dwFileAttributes & FILE_ATTRIBUTE_SPARSE_FILE))
        return std::nullopt;
    std::vector<TDataRange> data;
    FILE_ALLOCATED_RANGE_BUFFER ask{};
    ask.Length.QuadPart = size;
    // Up to 64 ranges a call; ERROR_MORE_DATA means the buffer filled, and the query resumes after
    // the last range found.
    FILE_ALLOCATED_RANGE_BUFFER found[64];
    for (;;) {
        DWORD returned = 0;
        const bool all = ::DeviceIoControl(handle, FSCTL_QUERY_ALLOCATED_RANGES, &ask, sizeof ask, found,
                                           sizeof found, &returned, nullptr);
        if (!all && ::GetLastError() != ERROR_MORE_DATA)
            return std::nullopt;
        const size_t count = returned / sizeof found[0];
        for (size_t i = 0; i < count; ++i)
            data.push_back({found[i].FileOffset.QuadPart, found[i].Length.QuadPart});
        if (all || count == 0)
            break;
        // Example: with size 1048576 and the last range found ending at 262144, the next query
        // covers 262144 to 1048576.
        const int64_t next = found[count - 1].FileOffset.QuadPart + found[count - 1].Length.QuadPart;
        ask.Length.QuadPart = size - next;
        ask.FileOffset.QuadPart = next;
    }
    int64_t covered = 0;
    for (const auto& range : data)
        covered += range.Length;
    if (covered >= size)
        return std::nullopt; // no holes
    return data;
}

// Counts the cores in the process affinity mask, so mask 0b1011 gives 3; 1 when the mask cannot be
// read or is empty.
unsigned UsableCores()
{
    DWORD_PTR process = 0, system = 0;
    if (!::GetProcessAffinityMask(::GetCurrentProcess(), &process, &system) || process == 0)
        return 1;
    return static_cast<unsigned>(std::popcount(static_cast<uint64_t>(process)));
}

std::string ShortPathName(const std::string& path)
{
    const std::wstring wide = win::Wide(path);
    return AskWide([&](wchar_t* text, DWORD room) { return ::GetShortPathNameW(wide.c_str(), text, room); });
}

std::string LongPathName(const std::string& path)
{
    const std::wstring wide = win::Wide(path);
    return AskWide([&](wchar_t* text, DWORD room) { return ::GetLongPathNameW(wide.c_str(), text, room); });
}

// Only the last part of the path comes back, in the form the directory stores it; the folder is
// not included. Empty when nothing matches.
std::string LongNameOf(const std::string& path)
{
    WIN32_FIND_DATAW found{};
    const HANDLE search = ::FindFirstFileW(win::Wide(path).c_str(), &found);
    if (search == INVALID_HANDLE_VALUE)
        return {};
    ::FindClose(search);
    return win::Narrow(found.cFileName);
}

// A lettered volume's file system is mounted by the system for writing;
// it is let go only by locking the volume for a write.
bool IsMountedForWriting(const TFile& volume)
{
    return volume.Kind() == TFileKind::fkBlockDevice;
}

void UnmountVolume(const TFile& volume)
{
    throw EOSError(ENOSYS, "Unmounting a volume that is only read is not available on Windows for", volume.Path());
}

// A text that changes with the medium: a volume by its file system's serial and its size, anything
// else by its volume serial and file index, which together name one file, and its size.
std::string MediumIdentity(const TFile& device)
{
    BY_HANDLE_FILE_INFORMATION info{};
    // Checked before any call on the handle, so a closed file reads as unknown.
    if (device.Fd() < 0)
        return "unknown";
    const std::string size = " size " + std::to_string(device.Size());
    // A volume's serial number changes with the medium's file system.
    if (device.Kind() == TFileKind::fkBlockDevice) {
        DWORD serial = 0;
        if (!::GetVolumeInformationByHandleW(HandleOf(device), nullptr, 0, &serial, nullptr, nullptr, nullptr, 0))
            return "volume unformatted" + size;
        return "volume serial " + std::to_string(serial) + size;
    }
    if (!::GetFileInformationByHandle(HandleOf(device), &info))
        return "unknown";
    const uint64_t index = (static_cast<uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
    return "file " + std::to_string(info.dwVolumeSerialNumber) + ":" + std::to_string(index) + size;
}

} // namespace platform
