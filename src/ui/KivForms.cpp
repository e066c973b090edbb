#include "ui/KivForms.h"

#include <QScreen>
#include <QShowEvent>

QFont TKivForm::DesignFont()
{
    // 11 pixels at 96 dpi, in points so that it grows with the desktop's
    // resolution as the other forms' fonts do.
    QFont font("MS Sans Serif");
    font.setPointSizeF(8.25);
    font.setStyleHint(QFont::SansSerif);
    return font;
}

TKivForm::TKivForm(QWidget* parent) : QDialog(parent)
{
    setFont(DesignFont());
    setBackgroundRole(QPalette::Button);
    setAutoFillBackground(true);
}

void TKivForm::showEvent(QShowEvent* event)
{
    // Centred on the screen the first time only; the user may move it later.
    if (!FPlaced && isWindow()) {
        FPlaced = true;
        if (QScreen* where = screen())
            move(where->availableGeometry().center() - QPoint(width() / 2, height() / 2));
    }
    QDialog::showEvent(event);
    // Qt sends a spontaneous show event when the window system maps the
    // window again, for instance when it is restored after minimising.
    if (!event->spontaneous())
        FormShow();
}
