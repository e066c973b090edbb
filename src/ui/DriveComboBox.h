#pragma once
// A combo box of every drive in the drive table, whatever its type, each
// with an icon of its type: "c: [SYSTEM]", "e:", "n: [server:/share]".
// Drive() is the chosen drive's letter in lower case. It starts as the drive
// of the current directory and keeps its letter when the visible selection
// is cleared, so a location built from it always names a drive.
// The list follows the drives that come and go (TDriveHotPlug). Letters can
// move when a volume appears, so the chosen drive is kept by its identity:
// Drive() follows it to its new letter, and once it has gone Choice() still
// names it, so the check at the confirmation finds it missing.
#include "platform/DriveTable.h"
#include "storage/DriveList.h"

#include <QComboBox>

#include <string>

class TDriveComboBox : public QComboBox {
    Q_OBJECT
public:
    // Throws EDriveConfigError when DRIVEWRIGHT_DRIVES is malformed.
    explicit TDriveComboBox(QWidget* parent = nullptr);

    // Lower case; 0 only when the drive table is empty.
    char Drive() const { return FDrive; }
    // The drive Drive() names, with the identity it had when it was chosen.
    TDriveChoice Choice() const { return {FDrive, FIdentity}; }

    // Reads the drive table again, keeping the chosen drive as described above.
    void Refresh();

private:
    void BuildList(const platform::TDriveTable& table);
    void IndexChanged(int index);

    char FDrive = 0;
    std::string FIdentity;
    bool FRefreshing = false;
};

// The drive whose mount point holds path (the longest such mount point), or
// nullptr when none does.
const platform::TDriveInfo* DriveOfPath(const platform::TDriveTable& table, const std::string& path);
