#pragma once
// Backs a removable drive up into a raw or gzip image, or restores one onto
// it: one dialog, two modes chosen by RestoreMode before it is shown. It
// gathers the choice; the job, run inside pbGoClick, asks, copies with a
// progress window whose Cancel stops it, and tells how it ended.
#include "compression/CompressionLevel.h"
#include "ui/KivForms.h"

class QCheckBox;
class QComboBox;
class QFrame;
class QLabel;
class QListWidget;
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
    QFrame* pnlUsedBlocks;        // Backup mode only, apart from the image's controls
    QCheckBox* ckUsedBlocksOnly;  // back up only the blocks the file system uses
    QCheckBox* ckShrink;          // a whole card's image shrunk to its contents
    QFrame* pnlButtons;
    QPushButton* pbGo;
    QPushButton* pbCancel;
    // Restore mode, when there are other removable drives: those ticked get
    // the same image at the same time as cbDrive's.
    QFrame* pnlMoreDrives;
    QLabel* lblMoreDrives;
    QListWidget* lbMoreDrives;

    void UpdateControlStates();
    void FillCompressionLevels();
    void SelectCompressionLevel(TCompressionLevel level);
    TCompressionLevel GetSelectedCompressionLevel() const;
    void UpdateFilenameDefaults();
    // The removable drives but cbDrive's, keeping the ticks of those still there.
    void FillMoreDrives();

    bool Busy() const { return FBusy; }

    // Escape and the close box: a running copy is stopped only through the
    // progress dialog's Cancel, never by closing this dialog under it.
    void reject() override;

protected:
    void FormShow() override;

private:
    void pbGoClick();
    void pbCancelClick();
    void cbCompressionLevelChange();
    void ckDecompressClick();
    void KivFilenameEdit1Change();
    void ShowMoreDrives();

    bool FBusy = false;
    QVBoxLayout* FPanels = nullptr;
};
