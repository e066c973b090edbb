#pragma once
// A frame with which the user names one Location in one of three ways: a
// drive, a raw device name or a file. It turns the choice into Location
// text and does not check that the Location exists.
#include "storage/Locations.h"
#include "ui/KivFilenameEdit_U.h"
#include "ui/KivFrames.h"

class QLineEdit;
class QRadioButton;
class TDriveComboBox;

class Tfme_Location : public TKivFrame {
    Q_OBJECT
public:
    explicit Tfme_Location(QWidget* parent = nullptr);

    QRadioButton* rbDrive;
    TDriveComboBox* dcbDrive;
    QRadioButton* rbDevice;
    QLineEdit* edDevice;
    QRadioButton* rbFile;
    TKivFilenameEdit* KivFilenameEdit1;

    // fetOpen browses for a source, fetSave for a destination.
    TKivFilenamEditType SaveLocation() const;
    void SetSaveLocation(TKivFilenamEditType type);

    // The Location of the selected kind; empty when no kind is selected.
    Location GetLocation() const;
    // No kind selected and the drive selector's visible choice cleared.
    void ResetLocation();
    // Only the editor of the selected kind is enabled.
    void UpdateLocationControls();

private:
    void rbLocationTypeClick();
    void dcbDriveChange();
    void edDeviceChange();
    void KivFilenameEdit1Change(QObject* sender);
};
