#pragma once
// Copies raw data from any Location to any other, with a start offset, an
// optional byte limit, a chosen buffer size and optional compression or
// decompression. The copy runs inside pbCopyClick; the dialog's own Cancel
// button stops it at the next block, and a label shows the byte count.
#include "compression/CompressionLevel.h"
#include "ui/KivForms.h"

#include <cstdint>

class QCheckBox;
class QComboBox;
class QLabel;
class QPushButton;
class QRadioButton;
class QTabWidget;
class QWidget;
class TSpinEdit64;
class Tfme_Location;

class Tfrm_AdvancedCopy : public TKivForm {
    Q_OBJECT
public:
    explicit Tfrm_AdvancedCopy(QWidget* parent = nullptr);

    QTabWidget* pcMain;
    QWidget* tsSource;
    QLabel* lblSource;
    Tfme_Location* fmeLocationSrc;
    QWidget* tsDestination;
    QLabel* lblDestination;
    Tfme_Location* fmeLocationDest;
    QWidget* tsOptions;
    QCheckBox* ckLimitCopy;
    TSpinEdit64* se64MaxBytesToCopy;
    QLabel* lblLimitBytes;
    QLabel* lblStartOffset;
    TSpinEdit64* se64StartOffset;
    QLabel* lblStartOffsetBytes;
    QLabel* lblBlockSize;
    TSpinEdit64* seBlockSize;
    QLabel* lblBlockSizeBytes;
    QWidget* tsCompression;
    QRadioButton* rbNoCompression;
    QRadioButton* rbCompress;
    QLabel* lblCompression;
    QComboBox* cbCompressionLevel;
    QRadioButton* rbDecompress;
    QPushButton* pbCopy;
    QPushButton* pbCancel;
    QLabel* lblProgressText;
    QLabel* lblProgress;
    QPushButton* pbClose;

    void UpdateControlStates();
    void FillCompressionLevels();
    void SelectCompressionLevel(TCompressionLevel level);
    TCompressionLevel GetSelectedCompressionLevel() const;

    bool Busy() const { return FBusy; }

    // The window's close box: a running copy is asked to stop, never left
    // running in a hidden dialog; an idle dialog closes.
    void reject() override;

protected:
    void FormShow() override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    QWidget* BuildLocationPage(const char* name, const QString& caption, QLabel*& prompt, const char* promptName,
                               const QString& promptText, Tfme_Location*& frame, const char* frameName);
    void BuildOptionsPage();
    void BuildCompressionPage();

    void pbCopyClick();
    void pbCancelClick();
    void pbCloseClick();
    void ckLimitCopyClick();
    void rbSelectCompression();

    bool FBusy = false;
    bool FCancelRequested = false;
};
