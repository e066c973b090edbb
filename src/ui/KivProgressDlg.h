#pragma once
// The modeless progress window of every long operation: percentage bar,
// estimated time remaining and a Cancel button that only raises a flag the
// operation polls. Counts are signed 64-bit; the bar shows whole percents.
// The percentage, the count and the speed are the window's tooltip and its
// accessible description.
#include "engine/EngineHost.h"
#include "ui/KivForms.h"

#include <QSize>

#include <cstdint>
#include <functional>

class QFrame;
class QLabel;
class QProgressBar;
class QPushButton;
class TKivProgressBarIndeterminate;
class TKivTruncatingLabel;

class TKivProgressDialog : public TKivForm, public IProgressWindow {
    Q_OBJECT
public:
    explicit TKivProgressDialog(QWidget* owner = nullptr);

    int64_t Min64() const { return FMin64; }
    void SetMin64(int64_t value) override;
    int64_t Max64() const override { return FMax64; }
    void SetMax64(int64_t value) override;
    int64_t Position64() const { return FPosition64; }
    void SetPosition64(int64_t value) override;
    // For operations that count down what is left.
    void SetRemaining64(int64_t value) override;
    void StepPosition64() override;
    bool ShowTimeEstimate() const { return FShowTimeEstimate; }
    void SetShowTimeEstimate(bool show) override;
    bool CancelRequested() const override { return FCancelRequested; }
    void SetCaption(const std::string& caption) override;
    void Show() override;
    void SetUnit(TProgressUnit unit) override;
    void SetPass(int32_t pass, int32_t passes) override;
    double StartTime() const { return FStartTime; }

    // Where the dialog reads the time: local date-time in days since
    // 1899-12-30. Empty means the system clock; tests set their own.
    static std::function<double()> Clock;
    static double Now();

    QFrame* pnlStatusText;
    TKivTruncatingLabel* lblStatus;
    QFrame* pnlProgressBar;
    QFrame* pnlProgressBarPlaceholder;
    QProgressBar* pgbOverall;
    TKivProgressBarIndeterminate* pgbIndeterminate;
    QLabel* lblEstTimeRemainText = nullptr;
    QLabel* lblEstTimeRemaining = nullptr;
    QPushButton* pbCancel;

public slots:
    // Escape and a request to close the window press Cancel; nothing else
    // closes it.
    void reject() override;

protected:
    void FormShow() override;
    void changeEvent(QEvent* event) override;

private:
    void FormCreate();
    // Lay the estimate out for the current font: neither label clips or
    // covers the other, and the window grows only when its size is too small.
    void FitToFont();
    void FitEstimate();
    void FitWindow();
    void RecalcPercent();
    void ShowPercent(int percent);
    void ShowFigures(double time);
    void pbCancelClick();

    int64_t FMin64 = 0;
    int64_t FMax64 = 0;
    int64_t FPosition64 = 0;
    bool FShowTimeEstimate = false;
    double FStartTime = 0;
    bool FCancelRequested = false;
    int FPaintedPercent = -1;
    QSize FDesignSize;
    int FValueRoom = 0;
    int FCaptionRoom = 0; // the width the longest caption so far needs in a title bar
    TProgressUnit FUnit = TProgressUnit::puBytes;
    int32_t FPass = 1;
    int32_t FPasses = 1;
};
