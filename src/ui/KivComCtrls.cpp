/*
 * Animates a marquee by counting timer ticks in FStep and deriving the block's position from that
 * count. With the marquee off, the ordinary progress bar paints. SetMarquee starts the timer with
 * the interval of that moment.
 */
#include "ui/KivComCtrls.h"

#include <QPainter>
#include <QStyle>
#include <QStyleOptionProgressBar>
#include <QTimer>

namespace {
constexpr int kStepPixels = 8;
}

TKivProgressBarIndeterminate::TKivProgressBarIndeterminate(QWidget* parent) : QProgressBar(parent)
{
    FTimer = new QTimer(this);
    connect(FTimer, &QTimer::timeout, this, [this] {
        ++FStep;
        update();
    });
}

void TKivProgressBarIndeterminate::SetMarquee(bool marquee)
{
    FMarquee = marquee;
    if (!marquee) {
        FTimer->stop();
        update();
        return;
    }
    FTimer->start(FMarqueeUpdate);
}

void TKivProgressBarIndeterminate::paintEvent(QPaintEvent* event)
{
    if (!FMarquee) {
        QProgressBar::paintEvent(event);
        return;
    }
    QPainter painter(this);
    QStyleOptionProgressBar option;
    initStyleOption(&option);
    style()->drawControl(QStyle::CE_ProgressBarGroove, &option, &painter, this);
    const QRect inside = style()->subElementRect(QStyle::SE_ProgressBarContents, &option, this);
    const int blockWidth = std::max(inside.width() / 5, 1);
    const int travel = inside.width() + blockWidth;
    // With a 100-pixel interior the block is 20 wide and travel is 120; at step 16 (128 pixels)
    // the offset wraps to 8, so the block starts 12 pixels left of the interior and slides in
    // again.
    const int left = inside.left() - blockWidth + (FStep * kStepPixels) % travel;
    // Clipping cuts off the part of the block outside the interior at either end.
    painter.setClipRect(inside);
    painter.fillRect(QRect(left, inside.top(), blockWidth, inside.height()), palette().highlight());
}
