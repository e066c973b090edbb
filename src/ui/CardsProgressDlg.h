#pragma once
// The progress window of a restore onto several drives: one bar per drive
// with its name and what became of it, the common bar following the slowest
// drive still writing with its time estimate, and a Cancel that stops every
// writer (it only raises the flag the job reads).
#include "engine/EngineHost.h"
#include "ui/KivForms.h"

#include <cstdint>
#include <string>
#include <vector>

class QLabel;
class QProgressBar;
class QPushButton;

class TCardsProgressDialog : public TKivForm, public ICardsProgressWindow {
    Q_OBJECT
public:
    TCardsProgressDialog(const std::vector<std::string>& cards, QWidget* owner = nullptr);

    void SetCaption(const std::string& caption) override;
    void SetMin64(int64_t value) override;
    void SetMax64(int64_t value) override;
    int64_t Max64() const override { return FMax64; }
    void SetPosition64(int64_t value) override;
    void SetRemaining64(int64_t value) override { SetPosition64(FMax64 - value); }
    void StepPosition64() override { SetPosition64(FPosition64 + 1); }
    void SetShowTimeEstimate(bool show) override { FShowTimeEstimate = show; }
    bool CancelRequested() const override { return FCancelRequested; }
    void Show() override;
    void SetCardPosition(size_t card, int64_t position) override;
    void SetCardState(size_t card, const std::string& text, bool failed) override;

    int64_t Position64() const { return FPosition64; }

    // Escape and the close box are the Cancel button: the window stays
    // until the job ends.
    void reject() override;

    QLabel* lblStatus;          // the caption's words: how many drives still write
    QProgressBar* pgbOverall;   // the slowest drive
    QLabel* lblEstTimeRemaining;
    std::vector<QLabel*> lblCards;       // each drive's name
    std::vector<QProgressBar*> pgbCards; // each drive's bar
    std::vector<QLabel*> lblCardStates;  // what became of each drive
    QPushButton* pbCancel;

private:
    int Percent(int64_t position) const;

    int64_t FMin64 = 0;
    int64_t FMax64 = 100;
    int64_t FPosition64 = 0;
    bool FShowTimeEstimate = false;
    bool FCancelRequested = false;
    double FStartTime = 0;
};
