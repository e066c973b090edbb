#include "ui/ControlTree.h"

#include <QAbstractScrollArea>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QScrollArea>
#include <QTabWidget>
#include <QTextEdit>

namespace {

// The forms' panels are plain frames. Other plain containers (the pages of
// a tab widget, a frame of controls) are greyed with their contents.
bool IsPanel(const QWidget* widget)
{
    return widget->metaObject() == &QFrame::staticMetaObject;
}

bool StaysEnabled(const QWidget* widget)
{
    return widget->isWindow() || qobject_cast<const QDialog*>(widget) || qobject_cast<const QTabWidget*>(widget) ||
           IsPanel(widget);
}

void SetBaseColour(QWidget* widget, bool enable)
{
    const QPalette& standard = QApplication::palette();
    const QColor colour = enable ? standard.color(QPalette::Base) : standard.color(QPalette::Button);
    QPalette colours = widget->palette();
    for (auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled})
        colours.setColor(group, QPalette::Base, colour);
    widget->setPalette(colours);
}

// The controls a container holds. Composite widgets (lists, spin boxes,
// scroll areas) keep their inner parts to themselves; a tab widget holds its
// pages, not its tab bar.
QList<QWidget*> ChildControls(QWidget* widget)
{
    QList<QWidget*> children;
    if (auto* tabs = qobject_cast<QTabWidget*>(widget)) {
        for (int i = 0; i < tabs->count(); ++i)
            children.append(tabs->widget(i));
        return children;
    }
    if (auto* scroll = qobject_cast<QScrollArea*>(widget)) {
        if (scroll->widget())
            children.append(scroll->widget());
        return children;
    }
    if (qobject_cast<QAbstractScrollArea*>(widget) || qobject_cast<QAbstractSpinBox*>(widget))
        return children;
    for (QObject* child : widget->children()) {
        auto* control = qobject_cast<QWidget*>(child);
        if (control && !control->isWindow())
            children.append(control);
    }
    return children;
}

} // namespace

QString PlainCaption(const QString& caption)
{
    QString plain;
    plain.reserve(caption.size());
    for (qsizetype i = 0; i < caption.size(); ++i) {
        if (caption[i] == '&' && i + 1 < caption.size())
            ++i;
        plain += caption[i];
    }
    return plain;
}

void SetControlTreeEnabled(QWidget* control, bool enable, bool includeLabels)
{
    if (!StaysEnabled(control))
        control->setEnabled(enable);

    auto* richEdit = qobject_cast<QTextEdit*>(control);
    // Spin edits are line edits too and take the same colours.
    if (qobject_cast<QLineEdit*>(control) || richEdit || qobject_cast<QComboBox*>(control)) {
        SetBaseColour(control, enable);
    } else {
        for (QWidget* child : ChildControls(control))
            SetControlTreeEnabled(child, enable, true);
    }

    if (richEdit) {
        richEdit->setEnabled(true);
        richEdit->setReadOnly(!enable);
        // Read-only, it can still be read line by line from the keyboard.
        if (!enable)
            richEdit->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    }

    if (includeLabels && control->parentWidget()) {
        for (QObject* sibling : control->parentWidget()->children()) {
            auto* label = qobject_cast<QLabel*>(sibling);
            if (label && label->buddy() == control)
                SetControlTreeEnabled(label, enable, true);
        }
    }
}
