#include "ui/DriveComboBox.h"

#include "platform/VolumeLabel.h"
#include "engine/KivDialogs.h"

#include <QStyle>

#include <cctype>

namespace {

QStyle::StandardPixmap IconOf(platform::TDriveType type)
{
    switch (type) {
    case platform::dtRemovable: return QStyle::SP_DriveFDIcon;
    case platform::dtCdrom: return QStyle::SP_DriveCDIcon;
    case platform::dtRemote: return QStyle::SP_DriveNetIcon;
    case platform::dtRamdisk: return QStyle::SP_ComputerIcon;
    default: return QStyle::SP_DriveHDIcon;
    }
}

char LowerLetter(char letter)
{
    return static_cast<char>(std::tolower(static_cast<unsigned char>(letter)));
}

// Removable drives show only their letter: asking an empty card reader for
// its label gains nothing.
std::string ItemText(const platform::TDriveInfo& drive)
{
    std::string text = std::string(1, LowerLetter(drive.Letter)) + ":";
    std::string detail;
    switch (drive.Type) {
    case platform::dtFixed:
    case platform::dtCdrom:
    case platform::dtRamdisk: detail = platform::VolumeLabelOf(drive); break;
    case platform::dtRemote: detail = drive.Target; break;
    default: break;
    }
    if (!detail.empty())
        text += " [" + detail + "]";
    return text;
}

bool MountHolds(const std::string& mountPoint, const std::string& path)
{
    if (mountPoint.empty() || path.compare(0, mountPoint.size(), mountPoint) != 0)
        return false;
    // "/mnt/card" holds "/mnt/card/x" but not "/mnt/cards".
    return path.size() == mountPoint.size() || mountPoint.back() == '/' || path[mountPoint.size()] == '/';
}

} // namespace

const platform::TDriveInfo* DriveOfPath(const platform::TDriveTable& table, const std::string& path)
{
    const platform::TDriveInfo* best = nullptr;
    for (const auto& drive : table.Drives)
        if (MountHolds(drive.MountPoint, path) && (!best || drive.MountPoint.size() > best->MountPoint.size()))
            best = &drive;
    return best;
}

TDriveComboBox::TDriveComboBox(QWidget* parent) : QComboBox(parent)
{
    const auto table = platform::LoadDriveTable();
    BuildList(table);
    connect(this, &QComboBox::currentIndexChanged, this, &TDriveComboBox::IndexChanged);
    const platform::TDriveInfo* current = DriveOfPath(table, GetWorkingDirectory());
    if (!current && !table.Drives.empty())
        current = &table.Drives.front();
    if (!current)
        return;
    FDrive = LowerLetter(current->Letter);
    setCurrentIndex(findData(QChar(FDrive)));
}

void TDriveComboBox::BuildList(const platform::TDriveTable& table)
{
    clear();
    for (const auto& drive : table.Drives)
        addItem(style()->standardIcon(IconOf(drive.Type)), QString::fromLocal8Bit(ItemText(drive).c_str()),
                QChar(LowerLetter(drive.Letter)));
}

void TDriveComboBox::IndexChanged(int index)
{
    if (index >= 0)
        FDrive = itemData(index).toChar().toLatin1();
}
