#pragma once
// Backs a removable drive up into a raw or gzip image, or restores one onto
// it: one dialog, two modes chosen by RestoreMode before it is shown. The
// copy runs inside pbGoClick with a progress window whose Cancel stops it.
#include "compression/CompressionLevel.h"
#include "engine/EngineHost.h"
#include "storage/DriveList.h"
#include "ui/KivForms.h"

#include <cstdint>
#include <functional>
#include <memory>

class QCheckBox;
class QComboBox;
class QFrame;
class QLabel;
class QPushButton;
class QVBoxLayout;
class TKivFilenameEdit;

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
    QCheckBox* ckVerify; // Restore mode only: read the drive back after writing
    QFrame* pnlButtons;
    QPushButton* pbGo;
    QPushButton* pbCancel;

    void UpdateControlStates();
    void FillCompressionLevels();
    void SelectCompressionLevel(TCompressionLevel level);
    TCompressionLevel GetSelectedCompressionLevel() const;
    void UpdateFilenameDefaults();

    bool Busy() const { return FBusy; }

    // Escape and the close box: a running copy is stopped only through the
    // progress dialog's Cancel, never by closing this dialog under it.
    void reject() override;

protected:
    void FormShow() override;

private:
    void pbGoClick();
    void RunBackup(char letter, const TDriveChoice& drive, const std::string& fileName);
    void RunRestore(char letter, const TDriveChoice& drive, const std::string& fileName);
    // Runs the job with the dialog greyed, the busy cursor and a progress
    // window in FProgress; says so and closes the dialog when it succeeds.
    void RunBusy(const std::function<void()>& job);
    void pbCancelClick();
    void cbCompressionLevelChange();
    void ckDecompressClick();
    void KivFilenameEdit1Change();

    bool FBusy = false;
    // Told beside the success message: what a restore left aside.
    std::string FCompletedNote;
    // The running copy's progress window, from the engine host.
    std::unique_ptr<IProgressWindow> FProgress;
    QVBoxLayout* FPanels = nullptr;
};
