#pragma once
// The secure erase dialog: a removable drive, the whole drive or its unused
// areas (unused storage, file slack or both), a method and a pass count.
// The erase runs inside pbOverwriteClick with the shredder's own progress
// windows, whose Cancel stops it; meanwhile Overwrite and Close are disabled
// and the close box is ignored, so no second erase can start.
#include "erase/Shredder.h"
#include "ui/KivForms.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QPushButton;
class QRadioButton;
class TSpinEdit64;

class TfrmSecureErase : public TKivForm {
    Q_OBJECT
public:
    explicit TfrmSecureErase(QWidget* parent = nullptr);

    QLabel* Label2;
    QComboBox* cbDrive;
    QRadioButton* rbEntireDrive;
    QLabel* Label3;
    QRadioButton* rbFreeSpace;
    QLabel* Label4;
    QCheckBox* ckUnusedStorage;
    QCheckBox* ckFileSlack;
    QLabel* Label1;
    QComboBox* cbOverwriteMethod;
    QLabel* Label5;
    TSpinEdit64* sePasses;
    QPushButton* pbOverwrite;
    QPushButton* pbClose;
    TShredder Shredder1;

    void SetOverwriteMethod(TShredMethod method);
    TShredMethod GetOverwriteMethod() const;
    void EnableDisableControls();

    bool Busy() const { return FBusy; }

    // Escape and the close box: ignored while an erase runs; its progress
    // window's Cancel stops it.
    void reject() override;

protected:

private:
    void FormShow() override;
    void SettingChanged();
    void pbOverwriteClick();
    void pbCloseClick();
    void UpdateBusyControls();

    bool FBusy = false;
};
