#include "ui/KivProgressDlg.h"

#include "storage/DateTime.h"
#include "ui/EventPump.h"
#include "ui/KivComCtrls.h"
#include "ui/KivStdCtrls.h"
#include "engine/TimeEstimate.h"

#include <QFrame>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>
#include <chrono>
#include <climits>

std::function<double()> TKivProgressDialog::Clock;

namespace {

QFrame* MakePanel(QWidget* parent, const char* name)
{
    auto* panel = new QFrame(parent);
    panel->setObjectName(name);
    panel->setFrameShape(QFrame::NoFrame);
    return panel;
}

QLabel* MakeLabel(QLabel* label, const char* name, const QString& caption, int left, int top)
{
    label->setObjectName(name);
    // "<unknown>" would otherwise be taken for markup.
    label->setTextFormat(Qt::PlainText);
    label->setText(caption);
    label->move(left, top);
    label->adjustSize();
    return label;
}

} // namespace

double TKivProgressDialog::Now()
{
    return Clock ? Clock() : CurrentDateTime();
}

TKivProgressDialog::TKivProgressDialog(QWidget* owner) : TKivForm(owner)
{
    setObjectName("KivProgressDialog");
    setWindowTitle("Progress");
    // A tool window without a close box: Cancel is the only way out.
    setWindowFlags(Qt::Tool | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowMinimizeButtonHint);
    setFixedSize(383, 101);

    pnlStatusText = MakePanel(this, "pnlStatusText");
    pnlStatusText->setFixedHeight(29);
    lblStatus = new TKivTruncatingLabel(pnlStatusText);
    MakeLabel(lblStatus, "lblStatus", QString(), 5, 8);

    pnlProgressBar = MakePanel(this, "pnlProgressBar");
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(pnlStatusText);
    layout->addWidget(pnlProgressBar, 1);

    pnlProgressBarPlaceholder = MakePanel(pnlProgressBar, "pnlProgressBarPlaceholder");
    pnlProgressBarPlaceholder->setGeometry(5, 10, 371, 21);
    auto* fill = new QVBoxLayout(pnlProgressBarPlaceholder);
    fill->setContentsMargins(0, 0, 0, 0);
    pgbOverall = new QProgressBar(pnlProgressBarPlaceholder);
    pgbOverall->setObjectName("pgbOverall");
    pgbOverall->setRange(0, 100);
    pgbOverall->setValue(0);
    pgbOverall->setTextVisible(false);
    fill->addWidget(pgbOverall);
    pgbIndeterminate = new TKivProgressBarIndeterminate(pnlProgressBarPlaceholder);
    pgbIndeterminate->setObjectName("pgbIndeterminate");
    pgbIndeterminate->setTextVisible(false);
    pgbIndeterminate->hide();
    fill->addWidget(pgbIndeterminate);

    lblEstTimeRemainText = MakeLabel(new QLabel(pnlProgressBar), "lblEstTimeRemainText",
                                     "Estimated time remaining:", 12, 40);
    lblEstTimeRemaining = MakeLabel(new QLabel(pnlProgressBar), "lblEstTimeRemaining", QString(), 140, 40);

    pbCancel = new QPushButton("&Cancel", pnlProgressBar);
    pbCancel->setObjectName("pbCancel");
    pbCancel->setGeometry(301, 37, 75, 25);
    pbCancel->setDefault(true);
    connect(pbCancel, &QPushButton::clicked, this, &TKivProgressDialog::pbCancelClick);

    FormCreate();
}

void TKivProgressDialog::FormCreate()
{
    pbCancel->setEnabled(true);
    FCancelRequested = false;
    lblStatus->setText(QString());
    // The status panel spans the window.
    lblStatus->resize(width() - 2 * lblStatus->x(), lblStatus->height());
    // No operation shows a status line; the window closes up over it.
    setFixedSize(width(), height() - pnlStatusText->height());
    pnlStatusText->hide();
    lblEstTimeRemaining->setText(kUnknownEstimate);
    lblEstTimeRemaining->adjustSize();
    lblEstTimeRemainText->hide();
    lblEstTimeRemaining->hide();
}

void TKivProgressDialog::showEvent(QShowEvent* event)
{
    TKivForm::showEvent(event);
    FormShow();
}

void TKivProgressDialog::FormShow()
{
    // The estimate measures from the moment of showing, not of creation.
    FStartTime = Now();
}

void TKivProgressDialog::Show()
{
    show();
}

void TKivProgressDialog::SetCaption(const std::string& caption)
{
    setWindowTitle(QString::fromStdString(caption));
}

void TKivProgressDialog::SetMin64(int64_t value)
{
    FMin64 = value;
    RecalcPercent();
}

void TKivProgressDialog::SetMax64(int64_t value)
{
    FMax64 = value;
    RecalcPercent();
}

void TKivProgressDialog::SetPosition64(int64_t value)
{
    FPosition64 = value;
    RecalcPercent();
}

void TKivProgressDialog::SetRemaining64(int64_t value)
{
    SetPosition64(FMax64 - value);
}

void TKivProgressDialog::StepPosition64()
{
    SetPosition64(FPosition64 + 1);
}

void TKivProgressDialog::SetShowTimeEstimate(bool show)
{
    FShowTimeEstimate = show;
    lblEstTimeRemainText->setVisible(show);
    lblEstTimeRemaining->setVisible(show);
}

void TKivProgressDialog::RecalcPercent()
{
    pgbOverall->setRange(0, 100);
    // A fresh dialog holds 0 everywhere, so the range may be set in any
    // order without dividing by zero; a range of 0 changes nothing at all.
    if (FMax64 == 0 || FMax64 == FMin64)
        return;
    // Wide arithmetic: byte counts times 100 must not overflow on huge drives.
    const __int128 percent = (static_cast<__int128>(FPosition64) - FMin64) * 100 /
                             (static_cast<__int128>(FMax64) - FMin64);
    ShowPercent(static_cast<int>(std::clamp<__int128>(percent, INT_MIN, INT_MAX)));
}

void TKivProgressDialog::ShowPercent(int percent)
{
    pgbOverall->setValue(std::clamp(percent, pgbOverall->minimum(), pgbOverall->maximum()));
    // Painting and processing events cost more than a small block of work:
    // they happen at the pump's pace, and at once for the first update and
    // for a full bar, so the window never stops short of the end.
    const int shown = pgbOverall->value();
    const bool firstOrLast = FPaintedPercent < 0 || (shown == pgbOverall->maximum() && FPaintedPercent != shown);
    if (!firstOrLast && !PumpDue())
        return;
    FPaintedPercent = shown;
    if (FShowTimeEstimate) {
        const double time = Now();
        if (time != FStartTime) {
            // Whole percents: the estimate moves in steps of one percent.
            const int done = pgbOverall->value() - pgbOverall->minimum();
            const int left = pgbOverall->maximum() - pgbOverall->value();
            lblEstTimeRemaining->setText(QString::fromStdString(TimeEstimateText(time - FStartTime, done, left)));
            lblEstTimeRemaining->adjustSize();
        }
    }
    repaint();
    PumpEvents(true);
}

void TKivProgressDialog::pbCancelClick()
{
    // Only a flag: the operation reads it at its next checkpoint and frees
    // the window itself.
    FCancelRequested = true;
    pbCancel->setEnabled(false);
}

void TKivProgressDialog::reject()
{
    if (pbCancel->isEnabled())
        pbCancel->click();
}
