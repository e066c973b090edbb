#include "ui/KivForms.h"

#include <QScreen>

TKivForm::TKivForm(QWidget* parent) : QDialog(parent)
{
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
}
