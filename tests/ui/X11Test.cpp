// What only a real window system shows, checked under Xvfb. The title bar
// reads what Qt's X11 plugin makes of a caption: with an application display
// name set it appends one to every title, and "Backup - Drivewright" is no
// caption of this program. The middle button pastes the selected text past
// every key and paste command the spin edit filters: "abc" in a byte count.
#include "CountingSpinEdit.h"
#include "X11Support.h"
#include "app/Application.h"
#include "app/form_Main.h"
#include "engine/HostMessages.h"
#include "forms/form_AdvancedCopy.h"
#include "forms/form_BackupRestore.h"
#include "forms/form_VerifyCapacity.h"
#include "support/TestSupport.h"
#include "ui/KivProgressDlg.h"
#include "ui/QtEngineHost.h"
#include "ui/Spin64.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMessageBox>
#include <QTest>
#include <QTimer>

#include <memory>

using x11test::TitleBarText;
using x11test::WindowIconWidths;

namespace {

enum TWindowKind { wkMenu, wkBackup, wkRestore, wkAdvancedCopy, wkProgress, wkVerify };

std::unique_ptr<QWidget> MakeWindow(TWindowKind kind)
{
    switch (kind) {
    case wkMenu: return std::make_unique<TfrmMain>();
    case wkBackup:
    case wkRestore: {
        auto form = std::make_unique<TfrmBackupRestore>();
        form->RestoreMode = kind == wkRestore;
        return form;
    }
    case wkAdvancedCopy: return std::make_unique<Tfrm_AdvancedCopy>();
    case wkProgress: return std::make_unique<TKivProgressDialog>();
    case wkVerify: return std::make_unique<TfrmVerifyCapacity>();
    }
    return nullptr;
}


} // namespace

class X11Test : public QObject {
    Q_OBJECT
private slots:
    void formCaptionsStandAlone_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("title");
        QTest::newRow("menu") << int(wkMenu) << "Drivewright";
        QTest::newRow("backup") << int(wkBackup) << "Backup";
        QTest::newRow("restore") << int(wkRestore) << "Restore";
        QTest::newRow("advanced copy") << int(wkAdvancedCopy) << "Advanced Copy";
        QTest::newRow("progress") << int(wkProgress) << "Progress";
        QTest::newRow("verify") << int(wkVerify) << "Verify Capacity";
    }

    void formCaptionsStandAlone()
    {
        QFETCH(int, kind);
        QFETCH(QString, title);
        testsupport::TScopedEnv drives("DRIVEWRIGHT_DRIVES", "");
        auto window = MakeWindow(TWindowKind(kind));
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        QTRY_COMPARE(TitleBarText(window.get()), title);
        // The program's icon reaches the window system with every window.
        QTRY_VERIFY(!WindowIconWidths(window.get()).isEmpty());
        const QList<int> widths = WindowIconWidths(window.get());
        QVERIFY2(widths.contains(16) && widths.contains(32) && widths.contains(48), qPrintable(title));
    }

    void messageCaptionsStandAlone_data()
    {
        QTest::addColumn<int>("type");
        QTest::addColumn<QString>("title");
        QTest::newRow("confirm") << int(mtConfirmation) << "Confirm";
        QTest::newRow("warning") << int(mtWarning) << "Warning";
        QTest::newRow("error") << int(mtError) << "Error";
        QTest::newRow("information") << int(mtInformation) << "Information";
    }

    void messageCaptionsStandAlone()
    {
        QFETCH(int, type);
        QFETCH(QString, title);
        TQtEngineHost host;
        QString seen;
        QTimer::singleShot(0, [&] {
            QTRY_VERIFY(QApplication::activeModalWidget());
            QWidget* box = QApplication::activeModalWidget();
            // Read once it is up, and close it whatever it says.
            (void)QTest::qWaitForWindowExposed(box);
            seen = TitleBarText(box);
            QTest::keyClick(box, Qt::Key_Escape);
        });
        host.ShowMessage("Something happened.", TMsgDlgType(type), Buttons({mbOK}));
        QCOMPARE(seen, title);
    }

    // The middle button's paste obeys the editor as Ctrl+V does, and the
    // character check as typing does.
    void middleButtonPasteFollowsTheEditorsRules_data()
    {
        QTest::addColumn<QString>("selection");
        QTest::addColumn<bool>("editorEnabled");
        QTest::addColumn<bool>("readOnly");
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("beeps");
        QTest::newRow("digits go in") << "7" << true << false << "127" << 0;
        QTest::newRow("letters are refused") << "abc" << true << false << "12" << 1;
        QTest::newRow("editor disabled") << "7" << false << false << "12" << 0;
        QTest::newRow("read-only") << "7" << true << true << "12" << 0;
    }

    void middleButtonPasteFollowsTheEditorsRules()
    {
        QFETCH(QString, selection);
        QFETCH(bool, editorEnabled);
        QFETCH(bool, readOnly);
        QFETCH(QString, text);
        QFETCH(int, beeps);
        QVERIFY(QApplication::clipboard()->supportsSelection());
        TCountingSpinEdit spin;
        spin.setText("12");
        spin.SetEditorEnabled(editorEnabled);
        spin.setReadOnly(readOnly);
        spin.show();
        QVERIFY(QTest::qWaitForWindowExposed(&spin));
        spin.setCursorPosition(2);
        QApplication::clipboard()->setText(selection, QClipboard::Selection);
        QTRY_COMPARE(QApplication::clipboard()->text(QClipboard::Selection), selection);
        QTest::mouseClick(&spin, Qt::MiddleButton, {}, QPoint(spin.width() / 2, spin.height() / 2));
        QCOMPARE(spin.text(), text);
        QCOMPARE(spin.Beeps, beeps);
    }
};

int main(int argc, char** argv)
{
    if (const auto status = x11test::ExitWithoutDisplay())
        return *status;
    TApplication app(argc, argv);
    X11Test test;
    return QTest::qExec(&test, argc, argv);
}

#include "X11Test.moc"
