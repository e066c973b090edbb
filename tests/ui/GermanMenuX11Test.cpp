// The German menu under a real window manager, driven by the keyboard alone:
// a translated mnemonic pressed as a real key (XTEST) opens its dialog in
// front, with the focus in it and its German caption on the title bar, and
// Esc closes it again. Guards against mnemonics that work only in English
// and against a dialog that opens behind the menu. With DW_SCREENSHOT_DIR
// set, it saves the German Backup and Verify dialogs as the README shows them.
#include "X11Support.h"
#include "app/Application.h"
#include "app/Translations.h"
#include "app/form_Main.h"
#include "platform/DriveTable.h"
#include "platform/Translation.h"
#include "support/TestSupport.h"

#include <QComboBox>
#include <QGuiApplication>
#include <QScreen>
#include <QPointer>
#include <QTest>
#include <QTimer>

using namespace testsupport;
using namespace x11test;

class GermanMenuX11Test : public QObject {
    Q_OBJECT
private slots:
    void mnemonicsOpenTheirDialogsInFront_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("shot");
        QTest::newRow("backup") << "alt+s" << "Sicherung" << "backup-de";
        QTest::newRow("verify") << "alt+p" << "Kapazität prüfen" << "verify-de";
        QTest::newRow("erase") << "alt+l" << "Sicheres Löschen" << "erase-de";
    }
    void mnemonicsOpenTheirDialogsInFront()
    {
        QFETCH(QString, key);
        QFETCH(QString, title);
        QFETCH(QString, shot);
        if (const auto why = WindowManagerUnavailable())
            QSKIP(qPrintable(*why));
        TTempDir dir;
        WriteFileBytes(dir / "e.img", std::vector<uint8_t>(4096, 0));
        const TScopedEnv drives(platform::kDrivesVariable, "E=" + (dir / "e.img") + ",size=8G,label=FOTOS");
        platform::LoadDriveTable();

        TfrmMain menu;
        menu.show();
        QVERIFY(QTest::qWaitForWindowActive(&menu));

        // The dialog runs modally inside the key's handler: it is looked at
        // from a timer while it runs.
        QString seenTitle, failure;
        bool inFront = false;
        QTimer look;
        look.setInterval(100);
        connect(&look, &QTimer::timeout, [&] {
            QPointer<QWidget> dialog = QApplication::activeModalWidget();
            if (!dialog || !dialog->isActiveWindow() || ActiveWindow() != XWindowOf(dialog))
                return;
            look.stop();
            seenTitle = dialog->windowTitle();
            inFront = StackedAbove(dialog, &menu);
            if (auto* drive = dialog->findChild<QComboBox*>("cbDrive"))
                drive->setCurrentIndex(0);
            QTest::qWait(300); // the frame drawn
            // The dialog with its title bar, as the README shows it.
            const QString folder = qEnvironmentVariable("DW_SCREENSHOT_DIR");
            if (!folder.isEmpty())
                QGuiApplication::primaryScreen()
                    ->grabWindow(0)
                    .copy(QRect(dialog->frameGeometry().topLeft(), dialog->mapToGlobal(QPoint(dialog->width(), dialog->height())))
                              .adjusted(0, 0, 1, 1))
                    .save(folder + "/" + shot + ".png");
            failure += RealKey("Escape");
        });
        look.start();
        failure += RealKey(key);
        QTRY_VERIFY_WITH_TIMEOUT(!look.isActive() && !QApplication::activeModalWidget(), 10000);
        QVERIFY2(failure.isEmpty(), qPrintable(failure));
        QCOMPARE(seenTitle, title);
        QVERIFY(inFront);
        QTRY_VERIFY(menu.isActiveWindow());
    }
};

int main(int argc, char** argv)
{
    if (const auto status = ExitWithoutDisplay())
        return *status;
    // As the program starts: the core speaks the user's language too.
    platform::InitTranslation();
    TApplication app(argc, argv);
    // The build tree's catalogues, for the German of LANG.
    if (!LoadTranslations(QStringLiteral(DW_TRANSLATIONS_DIR))) {
        std::fprintf(stderr, "no German catalogue in %s for LANG=%s\n", DW_TRANSLATIONS_DIR, getenv("LANG"));
        return 1;
    }
    std::optional<TOpenbox> openbox;
    if (!StartOpenboxWhereAvailable(openbox))
        return 1;
    GermanMenuX11Test test;
    return QTest::qExec(&test, argc, argv);
}

#include "GermanMenuX11Test.moc"
