#pragma once
// The location frame and advanced copy tests share one binary and one
// application object.
#include <QAbstractButton>
#include <QTest>

int RunLocationFrameTests(int argc, char** argv);
int RunAdvancedCopyTests(int argc, char** argv);
int RunBackupRestoreTests(int argc, char** argv);

// Clicks the indicator: a radio button or check box in a wide layout cell
// does not take clicks on the empty space beside its text.
inline void ClickIndicator(QAbstractButton* button)
{
    QTest::mouseClick(button, Qt::LeftButton, {}, QPoint(6, button->height() / 2));
}
