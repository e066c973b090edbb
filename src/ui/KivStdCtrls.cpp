#include "ui/KivStdCtrls.h"

#include <QDesktopServices>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QStyle>
#include <QUrl>

TKivLabel::TKivLabel(QWidget* parent) : QLabel(parent) {}

// ---- TKivURLLabel ---------------------------------------------------------

TKivURLLabel::TKivURLLabel(QWidget* parent) : TKivLabel(parent)
{
    QFont underlined = font();
    underlined.setUnderline(true);
    setFont(underlined);
    setCursor(Qt::PointingHandCursor);
    // Without a role of its own a label draws with the one that goes with its
    // parent's background: ButtonText on the forms' button-face background,
    // which the link's colours below would never reach.
    setForegroundRole(QPalette::WindowText);
    SetFontColor(FNormalColor);
    // A link is reached with Tab and opened with Enter or Space, as a button.
    setFocusPolicy(Qt::StrongFocus);
}

void TKivURLLabel::SetNormalColor(const QColor& color)
{
    FNormalColor = color;
    if (!underMouse())
        SetFontColor(color);
}

void TKivURLLabel::SetFontColor(const QColor& color)
{
    QPalette colours = palette();
    colours.setColor(QPalette::WindowText, color);
    setPalette(colours);
}

void TKivURLLabel::enterEvent(QEnterEvent* event)
{
    TKivLabel::enterEvent(event);
    SetFontColor(FHoverColor);
    repaint();
}

void TKivURLLabel::leaveEvent(QEvent* event)
{
    TKivLabel::leaveEvent(event);
    SetFontColor(FNormalColor);
    update();
}

void TKivURLLabel::mouseReleaseEvent(QMouseEvent* event)
{
    TKivLabel::mouseReleaseEvent(event);
    if (event->button() != Qt::LeftButton || !rect().contains(event->position().toPoint()))
        return;
    Open();
}

void TKivURLLabel::keyPressEvent(QKeyEvent* event)
{
    switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Space: Open(); break;
    default: TKivLabel::keyPressEvent(event);
    }
}

// Focus lights the link as the mouse does, so the keyboard user sees where it is.
void TKivURLLabel::focusInEvent(QFocusEvent* event)
{
    TKivLabel::focusInEvent(event);
    SetFontColor(FHoverColor);
}

void TKivURLLabel::focusOutEvent(QFocusEvent* event)
{
    TKivLabel::focusOutEvent(event);
    if (!underMouse())
        SetFontColor(FNormalColor);
}

void TKivURLLabel::Open()
{
    emit clicked();
    if (!FURL.isEmpty() && !QDesktopServices::openUrl(QUrl(FURL)))
        emit OpenFailed();
}

// ---- TKivTruncatingLabel --------------------------------------------------

TKivTruncatingLabel::TKivTruncatingLabel(QWidget* parent) : TKivLabel(parent) {}

QString TKivTruncatingLabel::DisplayText() const
{
    const QFontMetrics metrics(font());
    QString shown = text();
    if (shown.isEmpty() || metrics.horizontalAdvance(shown) <= width())
        return shown;
    QString base = shown;
    shown = base + "...";
    while (metrics.horizontalAdvance(shown) > width() && !shown.isEmpty()) {
        if (!base.isEmpty()) {
            base.chop(1);
            shown = base + "...";
        } else {
            shown.chop(1);
        }
    }
    return shown;
}

void TKivTruncatingLabel::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    style()->drawItemText(&painter, contentsRect(), QStyle::visualAlignment(layoutDirection(), alignment()),
                          palette(), isEnabled(), DisplayText(), foregroundRole());
}
