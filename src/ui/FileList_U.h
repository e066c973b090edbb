#pragma once
// The report window: a titled list of files with an OK button. The file
// slack wipe lists the files it could not wipe in it; the caller fills the
// list with short paths and the window shows their long forms.
#include "ui/KivForms.h"

class QFrame;
class QLabel;
class QListWidget;
class QPushButton;
class QTextEdit;

class TFileList_F : public TKivForm {
    Q_OBJECT
public:
    explicit TFileList_F(QWidget* parent = nullptr);

    // An item's path as bytes, when its text cannot hold them exactly.
    static constexpr int kPathBytesRole = Qt::UserRole;

    QLabel* lblTitle;
    QPushButton* pbOK;
    QFrame* pnlPlaceholder;
    QListWidget* lbFiles;  // hidden until the caller shows it
    QTextEdit* reReport;   // hidden; kept for reports in text form

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void FormShow() override;
    void PlaceControls();
};
