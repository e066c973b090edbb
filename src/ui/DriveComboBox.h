#pragma once
// A combo box of every drive in the drive table, whatever its type, each
// with an icon of its type: "c: [SYSTEM]", "e:", "n: [server:/share]".
// Drive() is the chosen drive's letter in lower case. It starts as the drive
// of the current directory and keeps its letter when the visible selection
// is cleared, so a location built from it always names a drive.
#include "platform/DriveTable.h"

#include <QComboBox>

#include <string>

class TDriveComboBox : public QComboBox {
    Q_OBJECT
public:
    // Throws EDriveConfigError when DRIVEWRIGHT_DRIVES is malformed.
    explicit TDriveComboBox(QWidget* parent = nullptr);

    // Lower case; 0 only when the drive table is empty.
    char Drive() const { return FDrive; }

private:
    void BuildList(const platform::TDriveTable& table);
    void IndexChanged(int index);

    char FDrive = 0;
};

// The drive whose mount point holds path (the longest such mount point), or
// nullptr when none does.
const platform::TDriveInfo* DriveOfPath(const platform::TDriveTable& table, const std::string& path);
