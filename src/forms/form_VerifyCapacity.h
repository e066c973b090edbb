#pragma once
// Verifies the capacity of a removable drive: the user picks it, confirms
// that its whole content will be overwritten, and reads the analysis report,
// which accumulates over the runs of one showing and can be saved. The
// verify job runs inside pbVerifyClick with a progress window per stage
// whose Cancel stops it.
#include "forms/form_SpeedChart.h"
#include "ui/KivForms.h"
#include "verify/CardSpeed.h"

#include <QPointer>

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

class QCheckBox;
class QComboBox;
class QLabel;
class QPushButton;
class QTextEdit;

class TfrmVerifyCapacity : public TKivForm {
    Q_OBJECT
public:
    explicit TfrmVerifyCapacity(QWidget* parent = nullptr);

    QLabel* Label4;
    QLabel* Label5;
    QLabel* Label2;
    QComboBox* cbDrive;
    QCheckBox* ckQuickCheck;
    QLabel* Label1;
    QPushButton* pbVerify;
    QLabel* Label3;
    QTextEdit* reReport;
    QPushButton* pbSave;
    QPushButton* pbClose;
    // Beside Save: the last run's speed chart in a window of its own.
    QPushButton* pbChart;
    // That window, once opened.
    TfrmSpeedChart* ChartWindow() const { return FChart; }
    // The capacity probe, and after a fake verdict the limit to real size.
    QPushButton* pbProbe;
    QPushButton* pbLimit;

    int64_t RunCapacityStage(const std::string& devicePath, bool writeStage, int64_t expectedSize, uint32_t blockSize);
    void FillVerifyBlock(int32_t blockNumber, std::span<uint8_t> block);

    // The report's lines, as Save writes them.
    std::vector<std::string> ReportLines() const;

    bool Busy() const { return FBusy; }

    // Escape and the close box: a running verification is stopped only
    // through the progress window's Cancel, never by closing this dialog under it.
    void reject() override;

protected:
    void FormShow() override;

private:
    void pbVerifyClick();
    void pbSaveClick();
    void pbCloseClick();
    void pbChartClick();
    void pbProbeClick();
    void pbLimitClick();
    // A line between one run's report and the next kind's.
    void AppendSeparator();
    void UpdateControlStates();
    void AppendReportLine(const std::string& line);

    bool FBusy = false;
    bool FSaveEnabled = false;
    // The drive and local date of the last run, for the name Save offers.
    char FLastLetter = 0;
    double FLastRunDate = 0;
    size_t FReportLineCount = 0;
    // The speeds of the last run that measured any.
    TCardSpeed FSpeed;
    bool FChartEnabled = false;
    QPointer<TfrmSpeedChart> FChart;
    // The drive the last probe called a fake; 0: none.
    char FFakeLetter = 0;
};
