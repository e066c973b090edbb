/*
 * Builds a modeless window with a caption label, an overall bar, a time-estimate label and one row
 * per drive (name, bar, state label). SetMin64 and SetMax64 set one range that both the overall
 * bar and every drive's bar map onto percentages. SetPosition64 moves the overall bar and the
 * estimate, while SetCardPosition and SetCardState update a single row. Cancel only sets the flag
 * that CancelRequested reports, and the estimate measures from the call to Show.
 */
#include "ui/CardsProgressDlg.h"

#include "engine/TimeEstimate.h"
#include "ui/KivProgressDlg.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>

TCardsProgressDialog::TCardsProgressDialog(const std::vector<std::string>& cards, QWidget* owner) : TKivForm(owner)
{
    setObjectName("frmCardsProgress");
    // Modeless, in front of the dialog that started the job.
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint);
    setModal(false);
    auto* layout = new QVBoxLayout(this);
    // Wide enough for every drive's whole name.
    layout->setSizeConstraint(QLayout::SetMinimumSize);
    layout->setContentsMargins(12, 10, 12, 10);
    layout->setSpacing(6);

    lblStatus = Named(new QLabel(this), "lblStatus");
    lblStatus->setTextFormat(Qt::PlainText);
    layout->addWidget(lblStatus);
    pgbOverall = Named(new QProgressBar(this), "pgbOverall");
    pgbOverall->setRange(0, 100);
    layout->addWidget(pgbOverall);
    lblEstTimeRemaining = Named(new QLabel(this), "lblEstTimeRemaining");
    lblEstTimeRemaining->setTextFormat(Qt::PlainText);
    layout->addWidget(lblEstTimeRemaining);

    auto* grid = new QGridLayout;
    grid->setHorizontalSpacing(8);
    grid->setVerticalSpacing(4);
    grid->setColumnStretch(1, 1);
    for (size_t i = 0; i < cards.size(); ++i) {
        const int row = static_cast<int>(i);
        // Widgets are named from 1 (lblCard1, pgbCard1, lblCardState1), while the vectors index
        // from 0.
        const QString suffix = QString::number(row + 1);
        auto* name = Named(new QLabel(QString::fromLocal8Bit(cards[i]), this), ("lblCard" + suffix).toUtf8().constData());
        name->setTextFormat(Qt::PlainText);
        name->setMinimumWidth(name->sizeHint().width());
        auto* bar = Named(new QProgressBar(this), ("pgbCard" + suffix).toUtf8().constData());
        bar->setRange(0, 100);
        bar->setTextVisible(true);
        // The bar carries the drive's name, so a screen reader can tell the bars apart.
        bar->setAccessibleName(name->text());
        bar->setMinimumWidth(160);
        auto* state = Named(new QLabel(this), ("lblCardState" + suffix).toUtf8().constData());
        state->setTextFormat(Qt::PlainText);
        state->setWordWrap(true);
        state->setMinimumWidth(220);
        grid->addWidget(name, row, 0);
        grid->addWidget(bar, row, 1);
        grid->addWidget(state, row, 2);
        lblCards.push_back(name);
        pgbCards.push_back(bar);
        lblCardStates.push_back(state);
    }
    layout->addLayout(grid);

    pbCancel = Named(new QPushButton(tr("&Cancel"), this), "pbCancel");
    pbCancel->setFixedSize(75, 25);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(pbCancel);
    layout->addLayout(buttons);
    connect(pbCancel, &QPushButton::clicked, this, [this] {
        // Disabling the button makes the request one-shot; reject reads the same enabled state, so
        // it cannot click a second time.
        FCancelRequested = true;
        pbCancel->setEnabled(false);
    });
    setMinimumWidth(560);
}

int TCardsProgressDialog::Percent(int64_t position) const
{
    // An empty or inverted range gives 0 instead of a division by zero or by a negative span.
    if (FMax64 <= FMin64)
        return 0;
    // Example: min 0, max 2000 and position 500 give 0.25 and so 25. Positions outside the range
    // clamp to 0 or 100, and the cast truncates, so 99.9 shows as 99.
    const double share = static_cast<double>(position - FMin64) / static_cast<double>(FMax64 - FMin64);
    return std::clamp(static_cast<int>(share * 100.0), 0, 100);
}

void TCardsProgressDialog::SetCaption(const std::string& caption)
{
    setWindowTitle(QString::fromStdString(caption));
    lblStatus->setText(QString::fromStdString(caption));
}

void TCardsProgressDialog::SetMin64(int64_t value)
{
    FMin64 = value;
}

void TCardsProgressDialog::SetMax64(int64_t value)
{
    FMax64 = value;
}

void TCardsProgressDialog::SetPosition64(int64_t value)
{
    FPosition64 = value;
    const int percent = Percent(value);
    pgbOverall->setValue(percent);
    const double time = TKivProgressDialog::Now();
    // The estimate needs elapsed time and some progress. With 20 % done after 60 s,
    // TimeEstimateText gets 60, 20 and 80.
    if (FShowTimeEstimate && time > FStartTime && percent > 0)
        lblEstTimeRemaining->setText(
            tr("%1 left").arg(QString::fromStdString(TimeEstimateText(time - FStartTime, percent, 100 - percent))));
}

void TCardsProgressDialog::SetCardPosition(size_t card, int64_t position)
{
    // Indexes past the rows built in the constructor are ignored.
    if (card < pgbCards.size())
        pgbCards[card]->setValue(Percent(position));
}

void TCardsProgressDialog::SetCardState(size_t card, const std::string& text, bool failed)
{
    if (card >= lblCardStates.size())
        return;
    lblCardStates[card]->setText(QString::fromLocal8Bit(text));
    // A dropped drive stands out, and its bar stops where it failed.
    lblCardStates[card]->setStyleSheet(failed ? "color: #b00000;" : QString());
    pgbCards[card]->setEnabled(!failed);
}

void TCardsProgressDialog::Show()
{
    // The estimate's clock starts here, not when the window is built.
    FStartTime = TKivProgressDialog::Now();
    show();
    raise();
}

void TCardsProgressDialog::reject()
{
    // After Cancel was pressed, Escape and the close box do nothing, and the dialog is never
    // closed here.
    if (pbCancel->isEnabled())
        pbCancel->click();
}
