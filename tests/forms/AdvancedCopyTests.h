#pragma once
// The location frame and advanced copy tests share one binary and one
// application object.
#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QTest>
#include <QTimer>

int RunLocationFrameTests(int argc, char** argv);
int RunAdvancedCopyTests(int argc, char** argv);
int RunBackupRestoreTests(int argc, char** argv);
int RunDriveHotPlugTests(int argc, char** argv);

// Clicks the indicator: a radio button or check box in a wide layout cell
// does not take clicks on the empty space beside its text.
inline void ClickIndicator(QAbstractButton* button)
{
    QTest::mouseClick(button, Qt::LeftButton, {}, QPoint(6, button->height() / 2));
}

// A user at the keyboard of the real message boxes: each box that shows gets
// the next step, a key pressed on its focused button or (kClickYes) a click
// on Yes. The boxes' texts are kept in order; a box beyond the steps is
// closed with Escape, so a test fails instead of waiting for ever.
class TKeyboardUser {
public:
    static constexpr int kClickYes = -1;

    explicit TKeyboardUser(QList<int> steps) : FSteps(std::move(steps))
    {
        QObject::connect(&FTimer, &QTimer::timeout, [this] { Step(); });
        FTimer.start(10);
    }

    QStringList Seen;

private:
    void Step()
    {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box || !box->isVisible() || box->property("answered").toBool())
            return;
        box->setProperty("answered", true);
        Seen << box->text();
        const int step = FSteps.isEmpty() ? int(Qt::Key_Escape) : FSteps.takeFirst();
        if (step == kClickYes)
            box->button(QMessageBox::Yes)->click();
        else
            QTest::keyClick(box->focusWidget() ? box->focusWidget() : box, Qt::Key(step));
    }

    QList<int> FSteps;
    QTimer FTimer;
};
