/*
 * A combo box of every drive in platform::LoadDriveTable. Each item shows an icon and a lowercase
 * letter with a label or target, and carries the letter as its data and the identity under
 * kDriveIdentityRole. IndexChanged keeps FDrive and FIdentity on the user's choice. Refresh runs
 * on TDriveHotPlug's DrivesChanged, rebuilds the list and finds that drive again by identity,
 * while FRefreshing stops the rebuild's own index changes from replacing the choice. DriveOfPath
 * picks the drive whose mount point is the longest prefix of a path.
 */
#include "ui/DriveComboBox.h"

#include "engine/HostMessages.h"
#include "platform/VolumeLabel.h"
#include "ui/DriveCombo.h"
#include "ui/DriveHotPlug.h"

#include <QIcon>
#include <QPainter>
#include <QPixmap>
#include <QPolygonF>
#include <QStyle>

#include <cctype>

namespace {

// A memory card, for desktops whose icon theme has no removable-media icon
// (the style's only removable drive is a floppy disk).
QIcon MemoryCardIcon()
{
    QIcon icon;
    for (int size : {16, 24, 32, 48}) {
        QPixmap pixmap(size, size);
        pixmap.fill(Qt::transparent);
        QPainter painter(&pixmap);
        painter.setRenderHint(QPainter::Antialiasing);
        // Drawing uses a 16-unit grid scaled to each size, so one set of coordinates serves every
        // size from 16 to 48 pixels.
        painter.scale(size / 16.0, size / 16.0);
        // The card, its top right corner cut off, with contacts at the top
        // and a label below them.
        painter.setPen(QPen(QColor(45, 45, 45), 0.8));
        painter.setBrush(QColor(70, 105, 160));
        painter.drawPolygon(QPolygonF({{3, 1}, {10, 1}, {13, 4}, {13, 15}, {3, 15}}));
        painter.setPen(Qt::NoPen);
        painter.setBrush(QColor(225, 185, 60));
        for (int contact = 0; contact < 4; ++contact)
            painter.drawRect(QRectF(4.3 + contact * 1.9, 2, 1.1, 3));
        painter.setBrush(QColor(235, 235, 235));
        painter.drawRect(QRectF(4.5, 8, 7, 5));
        painter.end();
        icon.addPixmap(pixmap);
    }
    return icon;
}

// The desktop theme's icon of the drive's type, or the style's own when the
// theme has none.
QIcon IconOf(const QStyle* style, platform::TDriveType type)
{
    switch (type) {
    case platform::dtRemovable: {
        // Painted once, on the first request for a removable drive's icon.
        static const QIcon card = MemoryCardIcon();
        return QIcon::fromTheme("drive-removable-media", card);
    }
    case platform::dtCdrom: return QIcon::fromTheme("drive-optical", style->standardIcon(QStyle::SP_DriveCDIcon));
    case platform::dtRemote: return QIcon::fromTheme("folder-remote", style->standardIcon(QStyle::SP_DriveNetIcon));
    case platform::dtRamdisk: return QIcon::fromTheme("computer", style->standardIcon(QStyle::SP_ComputerIcon));
    default: return QIcon::fromTheme("drive-harddisk", style->standardIcon(QStyle::SP_DriveHDIcon));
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
    // Example: a fixed drive D labelled DATA gives "d: [DATA]", and a removable drive E gives
    // "e:".
    if (!detail.empty())
        text += " [" + detail + "]";
    return text;
}

bool MountHolds(const std::string& mountPoint, const std::string& path)
{
    // The compare is a prefix test. A mount point "/" holds every absolute path through its
    // trailing slash.
    if (mountPoint.empty() || path.compare(0, mountPoint.size(), mountPoint) != 0)
        return false;
    // "/mnt/card" holds "/mnt/card/x" but not "/mnt/cards".
    return path.size() == mountPoint.size() || mountPoint.back() == '/' || path[mountPoint.size()] == '/';
}

} // namespace

const platform::TDriveInfo* DriveOfPath(const platform::TDriveTable& table, const std::string& path)
{
    const platform::TDriveInfo* best = nullptr;
    // The longest matching mount point wins: with "/" and "/media/card" mounted, "/media/card/x"
    // goes to the card.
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
    connect(&TDriveHotPlug::Instance(), &TDriveHotPlug::DrivesChanged, this, &TDriveComboBox::Refresh);
    const platform::TDriveInfo* current = DriveOfPath(table, GetWorkingDirectory());
    // When no mount point holds the working directory, the first drive is used. An empty table
    // leaves no drive chosen.
    if (!current && !table.Drives.empty())
        current = &table.Drives.front();
    if (!current)
        return;
    FDrive = LowerLetter(current->Letter);
    FIdentity = current->Identity;
    setCurrentIndex(findData(QChar(FDrive)));
}

void TDriveComboBox::BuildList(const platform::TDriveTable& table)
{
    clear();
    for (const auto& drive : table.Drives) {
        addItem(IconOf(style(), drive.Type), PrintableText(ItemText(drive)), QChar(LowerLetter(drive.Letter)));
        setItemData(count() - 1, QByteArray::fromStdString(drive.Identity), kDriveIdentityRole);
    }
}

void TDriveComboBox::Refresh()
{
    platform::TDriveTable table;
    try {
        table = platform::LoadDriveTable();
    } catch (const std::exception&) {
        return; // a drive table that cannot be read now leaves the list as it was
    }
    // Whether an item was selected decides whether the drive is reselected, so a list with nothing
    // selected stays that way.
    const bool shown = currentIndex() >= 0;
    // BuildList's clear and adds emit currentIndexChanged. The flag keeps IndexChanged from taking
    // those changes as the user's choice.
    FRefreshing = true;
    BuildList(table);
    const int index = findData(QByteArray::fromStdString(FIdentity), kDriveIdentityRole);
    // The drive may have a new letter, and FDrive follows it. When the drive has gone, index is
    // -1: FDrive and FIdentity keep the old drive and nothing is selected.
    if (index >= 0)
        FDrive = itemData(index).toChar().toLatin1();
    setCurrentIndex(shown ? index : -1);
    FRefreshing = false;
}

void TDriveComboBox::IndexChanged(int index)
{
    // -1 comes from clearing the list or from an empty list, and neither one changes the choice.
    if (index < 0 || FRefreshing)
        return;
    FDrive = itemData(index).toChar().toLatin1();
    FIdentity = itemData(index, kDriveIdentityRole).toByteArray().toStdString();
}
