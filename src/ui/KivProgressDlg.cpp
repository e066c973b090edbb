#include "ui/KivProgressDlg.h"

#include "storage/DateTime.h"
#include "ui/EventPump.h"
#include "ui/KivComCtrls.h"
#include "ui/KivStdCtrls.h"
#include "engine/TimeEstimate.h"
#include "platform/Translation.h"

#include <QEvent>
#include <QCoreApplication>
#include <QFontMetrics>
#include <QFrame>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>
#include <chrono>
#include <climits>

std::function<double()> TKivProgressDialog::Clock;

namespace {

// The designed window (the status row is taken off it at creation) and
// where the estimate's labels start: the value never starts left of
// kValueLeft, and further right when the desktop's font needs the room.
const QSize kDesignSize(383, 101);
constexpr int kTextLeft = 12;
constexpr int kValueLeft = 140;
constexpr int kLabelGap = 4;
// The widest estimate an operation of minutes to hours shows, in the
// user's language: the value's room is kept for it, so the window does not
// change size while it counts.
QString WidestEstimate()
{
    return QString::fromStdString(TimeEstimateText((59 * 60 + 59) / 86400.0, 50, 50));
}
// Beside the caption a title bar holds the window's icon, its buttons and
// margins; window managers cut a caption that does not fit in the middle.
constexpr int kTitleBarExtras = 112;
// More passes than any method or user asks for; beyond it the estimate's
// whole percents would overflow.
constexpr int32_t kMostPasses = 1000000;

QFrame* MakePanel(QWidget* parent, const char* name)
{
    auto* panel = new QFrame(parent);
    panel->setObjectName(name);
    panel->setFrameShape(QFrame::NoFrame);
    return panel;
}

QLabel* MakeLabel(QLabel* label, const char* name, const QString& caption)
{
    label->setObjectName(name);
    // "<unknown>" would otherwise be taken for markup.
    label->setTextFormat(Qt::PlainText);
    label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    label->setText(caption);
    return label;
}

// The room a title bar needs for the caption: window managers draw it in a
// bold face of about the desktop's size.
int CaptionRoom(const QString& caption)
{
    QFont font = QGuiApplication::font();
    font.setBold(true);
    return QFontMetrics(font).horizontalAdvance(caption) + kTitleBarExtras;
}

// Bytes in MiB with one decimal, as the command line's progress line shows them,
// in the user's number format.
QString Mebibytes(double bytes)
{
    return QCoreApplication::translate("TKivProgressDialog", "%1 MiB").arg(QLocale().toString(bytes / 1048576.0, 'f', 1));
}

QString CountText(int64_t count, int64_t total, TProgressUnit unit)
{
    if (unit == TProgressUnit::puFiles)
        return QCoreApplication::translate("TKivProgressDialog", "%1 of %2 files").arg(count).arg(total);
    return QCoreApplication::translate("TKivProgressDialog", "%1 of %2").arg(Mebibytes(double(count)), Mebibytes(double(total)));
}

QString SpeedText(double perSecond, TProgressUnit unit)
{
    if (unit == TProgressUnit::puFiles)
        return QCoreApplication::translate("TKivProgressDialog", "%1 files/s").arg(QLocale().toString(perSecond, 'f', 1));
    return QCoreApplication::translate("TKivProgressDialog", "%1/s").arg(Mebibytes(perSecond));
}

void InvalidateLayout(QLayoutItem* item)
{
    item->invalidate();
    if (QLayout* layout = item->layout())
        for (int i = 0; i < layout->count(); ++i)
            InvalidateLayout(layout->itemAt(i));
}

} // namespace

double TKivProgressDialog::Now()
{
    return Clock ? Clock() : CurrentDateTime();
}

TKivProgressDialog::TKivProgressDialog(QWidget* owner) : TKivForm(owner), FDesignSize(kDesignSize)
{
    setObjectName("KivProgressDialog");
    setWindowTitle(tr("Progress"));
    // A tool window without a close box: Cancel is the only way out.
    setWindowFlags(Qt::Tool | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowMinimizeButtonHint);
    setFixedSize(FDesignSize);

    pnlStatusText = MakePanel(this, "pnlStatusText");
    pnlStatusText->setFixedHeight(29);
    lblStatus = new TKivTruncatingLabel(pnlStatusText);
    MakeLabel(lblStatus, "lblStatus", QString());
    lblStatus->move(5, 8);
    lblStatus->adjustSize();

    pnlProgressBar = MakePanel(this, "pnlProgressBar");
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(pnlStatusText);
    layout->addWidget(pnlProgressBar, 1);

    pnlProgressBarPlaceholder = MakePanel(pnlProgressBar, "pnlProgressBarPlaceholder");
    pnlProgressBarPlaceholder->setFixedHeight(21);
    auto* fill = new QVBoxLayout(pnlProgressBarPlaceholder);
    fill->setContentsMargins(0, 0, 0, 0);
    pgbOverall = new QProgressBar(pnlProgressBarPlaceholder);
    pgbOverall->setObjectName("pgbOverall");
    pgbOverall->setRange(0, 100);
    pgbOverall->setValue(0);
    pgbOverall->setTextVisible(false);
    pgbOverall->setAccessibleName(tr("Progress"));
    fill->addWidget(pgbOverall);
    pgbIndeterminate = new TKivProgressBarIndeterminate(pnlProgressBarPlaceholder);
    pgbIndeterminate->setObjectName("pgbIndeterminate");
    pgbIndeterminate->setTextVisible(false);
    pgbIndeterminate->setAccessibleName(tr("Progress"));
    pgbIndeterminate->hide();
    fill->addWidget(pgbIndeterminate);

    lblEstTimeRemainText = MakeLabel(new QLabel(pnlProgressBar), "lblEstTimeRemainText", tr("Estimated time remaining:"));
    lblEstTimeRemaining = MakeLabel(new QLabel(pnlProgressBar), "lblEstTimeRemaining", QString());

    pbCancel = new QPushButton(tr("&Cancel"), pnlProgressBar);
    pbCancel->setObjectName("pbCancel");
    pbCancel->setFixedSize(75, 25);
    pbCancel->setDefault(true);
    connect(pbCancel, &QPushButton::clicked, this, &TKivProgressDialog::pbCancelClick);

    // Bar on top; under it the estimate, a little lower than the button's
    // top edge, and Cancel at the right. A layout keeps the two labels
    // apart whatever font the desktop substitutes.
    auto* estimate = new QHBoxLayout;
    estimate->setContentsMargins(kTextLeft - 5, 3, 0, 0);
    estimate->setSpacing(kLabelGap);
    estimate->addWidget(lblEstTimeRemainText);
    estimate->addWidget(lblEstTimeRemaining, 1);
    auto* bottom = new QHBoxLayout;
    bottom->setSpacing(kLabelGap);
    bottom->addLayout(estimate);
    bottom->addStretch(1);
    bottom->addWidget(pbCancel, 0, Qt::AlignTop);
    auto* rows = new QVBoxLayout(pnlProgressBar);
    rows->setContentsMargins(5, 10, 7, 10);
    rows->setSpacing(6);
    rows->addWidget(pnlProgressBarPlaceholder);
    rows->addLayout(bottom);
    rows->addStretch(1);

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
    FDesignSize.rheight() -= pnlStatusText->height();
    pnlStatusText->hide();
    lblEstTimeRemaining->setText(Tr(kUnknownEstimate));
    lblEstTimeRemainText->hide();
    lblEstTimeRemaining->hide();
    FitToFont();
}

void TKivProgressDialog::FitToFont()
{
    // The caption keeps its whole text and the value starts no further left
    // than designed; the value has room for the widest usual estimate.
    lblEstTimeRemainText->setFixedWidth(
        std::max(kValueLeft - kTextLeft - kLabelGap, lblEstTimeRemainText->sizeHint().width()));
    // Measured as the label measures its own text.
    FValueRoom = QFontMetrics(lblEstTimeRemaining->font())
                     .boundingRect(QRect(), Qt::AlignLeft | Qt::TextSingleLine, WidestEstimate())
                     .width();
    FitEstimate();
    FitWindow();
}

void TKivProgressDialog::FitEstimate()
{
    const int room = std::max(FValueRoom, lblEstTimeRemaining->sizeHint().width());
    if (room == lblEstTimeRemaining->minimumWidth())
        return;
    lblEstTimeRemaining->setMinimumWidth(room);
    FitWindow();
}

void TKivProgressDialog::FitWindow()
{
    // The designed size, unless the font needs more room than it gives.
    // Nested layouts keep their sizes until they are next activated: ask
    // them afresh.
    QLayout* rows = pnlProgressBar->layout();
    InvalidateLayout(rows);
    QSize needed = rows->minimumSize();
    if (!pnlStatusText->isHidden())
        needed.rheight() += pnlStatusText->height();
    const int width = std::max({FDesignSize.width(), needed.width(), FCaptionRoom});
    // A shown window widens about its centre, where it was placed.
    if (isVisible() && width > this->width())
        move(x() - (width - this->width()) / 2, y());
    setFixedSize(width, std::max(FDesignSize.height(), needed.height()));
}

void TKivProgressDialog::changeEvent(QEvent* event)
{
    TKivForm::changeEvent(event);
    if (event->type() == QEvent::FontChange && lblEstTimeRemaining)
        FitToFont();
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
    const QString title = QString::fromStdString(caption);
    setWindowTitle(title);
    // Wide enough for the whole caption, and never narrower again while the
    // passes count up.
    const int room = CaptionRoom(title);
    if (room > FCaptionRoom) {
        FCaptionRoom = room;
        FitWindow();
    }
}

void TKivProgressDialog::SetUnit(TProgressUnit unit)
{
    FUnit = unit;
}

void TKivProgressDialog::SetPass(int32_t pass, int32_t passes)
{
    FPasses = std::clamp(passes, 1, kMostPasses);
    FPass = std::clamp(pass, 1, FPasses);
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
    FitWindow();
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
    const double time = Now();
    if (FShowTimeEstimate && time != FStartTime) {
        // Whole percents of a pass: the estimate moves in steps of one
        // percent of a pass, and covers the passes still to come.
        const int done = (FPass - 1) * 100 + pgbOverall->value() - pgbOverall->minimum();
        const int left = (FPasses - FPass) * 100 + pgbOverall->maximum() - pgbOverall->value();
        lblEstTimeRemaining->setText(QString::fromStdString(TimeEstimateText(time - FStartTime, done, left)));
        FitEstimate();
    }
    ShowFigures(time);
    repaint();
    PumpEvents(true);
}

void TKivProgressDialog::ShowFigures(double time)
{
    const int64_t total = FMax64 - FMin64;
    const int64_t count = FPosition64 - FMin64;
    QString figures = QString("%1%, ").arg(pgbOverall->value()) + CountText(count, total, FUnit);
    // The speed since showing, over every pass so far.
    const double seconds = (time - FStartTime) * 86400.0;
    if (FStartTime != 0 && seconds > 0)
        figures += ", " + SpeedText((double(FPass - 1) * double(total) + double(count)) / seconds, FUnit);
    setToolTip(figures);
    setAccessibleDescription(figures);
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
