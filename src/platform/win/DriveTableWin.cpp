// The drive table's side of the system on Windows: the letters the system
// has, their types (GetDriveType) and volume serial numbers.
#include "platform/DriveTable.h"

#include "platform/DriveVolume.h"
#include "platform/File.h"
#include "platform/win/Win32.h"

namespace platform {

namespace {

std::wstring RootOf(char letter)
{
    return std::wstring{static_cast<wchar_t>(letter), L':', L'\\'};
}

char SystemLetter()
{
    wchar_t folder[MAX_PATH] = {};
    return ::GetSystemWindowsDirectoryW(folder, MAX_PATH) > 0 ? static_cast<char>(folder[0]) : 'C';
}

// The serial number the file system was given when formatted: another
// medium in the same reader has another one.
std::string SerialOf(char letter)
{
    DWORD serial = 0;
    if (!::GetVolumeInformationW(RootOf(letter).c_str(), nullptr, 0, &serial, nullptr, nullptr, nullptr, 0))
        return "volume " + std::string(1, letter) + ": unformatted";
    return "volume " + std::string(1, letter) + ": serial " + std::to_string(serial);
}

} // namespace

bool detail::IsVolumeTarget(const std::string& target)
{
    return IsDevicePath(target);
}

void detail::DescribeVolume(TDriveInfo& drive, const TSystemPaths&)
{
    char letter = 0;
    if (!IsDevicePath(drive.Target, &letter))
        return;
    if (drive.MountPoint.empty())
        drive.MountPoint = std::string(1, letter) + ":\\";
    drive.HoldsSystem = letter == SystemLetter();
    if (drive.HoldsSystem && drive.Type == dtRemovable)
        drive.Type = dtFixed;
    drive.Identity = SerialOf(letter);
}

TDriveTable LoadSystemDrives(const TSystemPaths& paths)
{
    TDriveTable table;
    const DWORD letters = ::GetLogicalDrives();
    for (int i = 0; i < 26; ++i) {
        if (!(letters & (1u << i)))
            continue;
        TDriveInfo drive;
        drive.Letter = static_cast<char>('A' + i);
        drive.Type = static_cast<TDriveType>(::GetDriveTypeW(RootOf(drive.Letter).c_str()));
        drive.Target = std::string("\\\\.\\") + drive.Letter + ":";
        detail::DescribeVolume(drive, paths);
        table.Drives.push_back(std::move(drive));
    }
    return table;
}

// A whole card on Windows would be the \\.\PhysicalDriveN that holds the
// volume; not built yet: every "\\.\X:+" names no drive here.
std::optional<TDriveInfo> WholeCardOf(const TDriveTable&, char, const TSystemPaths&)
{
    return std::nullopt;
}

} // namespace platform
