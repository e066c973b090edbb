#pragma once
#include <QDialog>

class QFrame;
class QLabel;
class QPushButton;

// The operation menu: one button per operation, each opening its dialog modally.
class TfrmMain : public QDialog {
    Q_OBJECT
public:
    explicit TfrmMain(QWidget* parent = nullptr);

    QLabel* Label5;
    QPushButton* pbBackup;
    QPushButton* pbRestore;
    QPushButton* pbSecDelete;
    QPushButton* pbVerify;
    QFrame* pnlPanel1;
    QPushButton* pbAdvanced;
    QPushButton* pbClose;
    QPushButton* pbAbout;

protected:
    void showEvent(QShowEvent* event) override;

    // Creates the backup/restore dialog in the given mode, shows it modally
    // and frees it, also when an error leaves its modal loop.
    void ShowBackupRestore(bool restore);

private:
    void FormShow();
    void pbBackupClick();
    void pbRestoreClick();
    void pbSecDeleteClick();
    void pbAboutClick();
    void pbVerifyClick();
    void pbAdvancedClick();
    void pbCloseClick();
};
