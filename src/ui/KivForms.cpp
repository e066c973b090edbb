#include "ui/KivForms.h"

#include "ui/ControlTree.h"

#include <QAbstractButton>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QStyle>

#include <algorithm>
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
    if (!event->spontaneous()) {
        FormShow();
        NameControlsByTheirLabels(this);
    }
}

void NameControlsByTheirLabels(QWidget* form)
{
    // Qt reads a buddy's label out only when both share a parent, and a
    // combo box by its current item: the label's caption is the name.
    for (QLabel* label : form->findChildren<QLabel*>()) {
        QWidget* buddy = label->buddy();
        if (buddy && !qobject_cast<QAbstractButton*>(buddy))
            buddy->setAccessibleName(PlainCaption(label->text()));
    }
}

void WidenToCaptions(std::initializer_list<QPushButton*> buttons, int designWidth)
{
    int width = designWidth;
    for (const QPushButton* button : buttons) {
        const int margin = button->style()->pixelMetric(QStyle::PM_ButtonMargin, nullptr, button);
        width = std::max(width, button->fontMetrics().horizontalAdvance(PlainCaption(button->text())) + 2 * margin + 4);
    }
    for (QPushButton* button : buttons)
        button->setFixedWidth(width);
}
