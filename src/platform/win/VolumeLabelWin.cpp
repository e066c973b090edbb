#include "platform/VolumeLabel.h"

#include "platform/win/Win32.h"

namespace platform {

// Given in the drive table for virtual volumes; the file system's own label
// (GetVolumeInformation) for the system's volumes.
std::string VolumeLabelOf(const TDriveInfo& drive, const std::string&)
{
    if (drive.Label || drive.Virtual)
        return drive.Label.value_or("");
    const std::wstring root{static_cast<wchar_t>(drive.Letter), L':', L'\\'};
    wchar_t label[MAX_PATH + 1] = {};
    if (!::GetVolumeInformationW(root.c_str(), label, MAX_PATH + 1, nullptr, nullptr, nullptr, nullptr, 0))
        return {};
    return win::Narrow(label);
}

} // namespace platform
