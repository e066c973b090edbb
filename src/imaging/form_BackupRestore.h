#pragma once
// Backs a removable drive up into a raw or gzip image, or restores one onto
// it: one dialog, two modes chosen by RestoreMode before it is shown. The
// copy runs inside pbGoClick with a progress dialog whose Cancel stops it.
#include "compression/CompressionLevel.h"
#include "ui/KivForms.h"

#include <cstdint>

class QCheckBox;
class QComboBox;
class QFrame;
class QLabel;
class QPushButton;
class QVBoxLayout;
class TKivFilenameEdit;
class TKivProgressDialog;

class TfrmBackupRestore : public TKivForm {
    Q_OBJECT
public:
    explicit TfrmBackupRestore(QWidget* parent = nullptr);

    bool RestoreMode = false; // set before the dialog is shown

    QFrame* pnlDrive;
    QLabel* lblDrive;
    QComboBox* cbDrive;
    QFrame* pnlFile;
    QLabel* lblFile;
    TKivFilenameEdit* KivFilenameEdit1;
    QLabel* lblCompression;
    QComboBox* cbCompressionLevel;
    QCheckBox* ckDecompress;
    QFrame* pnlButtons;
    QPushButton* pbGo;
    QPushButton* pbCancel;

    // The copy engines' progress callback: moves the bar (which lets pending
    // events run) and hands back the progress dialog's cancel request.
    void CopyProgress(int64_t BytesCopied, bool& Cancel);
    void UpdateControlStates();
    void FillCompressionLevels();
    void SelectCompressionLevel(TCompressionLevel level);
    TCompressionLevel GetSelectedCompressionLevel() const;
    void UpdateFilenameDefaults();

    bool Busy() const { return FBusy; }
    TKivProgressDialog* Progress() const { return FProgress; }

    // Escape and the close box: a running copy is stopped only through the
    // progress dialog's Cancel, never by closing this dialog under it.
    void reject() override;

protected:
    void showEvent(QShowEvent* event) override;

private:
    void FormShow();
    void pbGoClick();
    void pbCancelClick();
    void cbCompressionLevelChange();
    void ckDecompressClick();
    void KivFilenameEdit1Change();

    bool FBusy = false;
    TKivProgressDialog* FProgress = nullptr;
    QVBoxLayout* FPanels = nullptr;
};
