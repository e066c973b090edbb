// The menu is the program's front door: its captions, which operations are
// offered, Esc ending the program, and the error box for an escaping error.
#include "app/About_U.h"
#include "app/Application.h"
#include "app/form_Main.h"
#include "engine/KivDialogs.h"
#include "imaging/form_AdvancedCopy.h"
#include "imaging/form_BackupRestore.h"
#include "support/TestSupport.h"
#include "ui/KivStdCtrls.h"
#include "verify/form_VerifyCapacity.h"
#include "storage/KivError.h"
#include "ui/QtEngineHost.h"

#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include <cerrno>

class MainWindowTest : public QObject {
    Q_OBJECT
private slots:
    void captionsAndLabels()
    {
        TfrmMain form;
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        QCOMPARE(form.windowTitle(), QStringLiteral("Drivewright"));
        QCOMPARE(form.size(), QSize(428, 348));
        const std::pair<const char*, const char*> captions[] = {
            {"pbBackup", "&Backup..."}, {"pbRestore", "&Restore..."}, {"pbSecDelete", "&Erase..."},
            {"pbVerify", "&Verify..."}, {"pbAdvanced", "A&dvanced..."}, {"pbClose", "Close"},
            {"pbAbout", "&About..."},
        };
        for (const auto& [name, caption] : captions) {
            auto* button = form.findChild<QPushButton*>(name);
            QVERIFY2(button, name);
            QCOMPARE(button->text(), QString(caption));
            QVERIFY2(!button->isDefault() && !button->autoDefault(), "the menu has no default button");
        }
        QCOMPARE(form.findChild<QLabel*>("Label5")->text(),
                 QStringLiteral("Please select which operation you wish to carry out:"));
        QCOMPARE(form.findChild<QLabel*>("lblVerify")->text(),
                 QStringLiteral("Verify the capacity of a memory card to determine if it's a fake or not"));
        QCOMPARE(form.pnlPanel1->size(), QSize(240, 5));
        // The operation buttons stand in one column, each label to its right.
        QCOMPARE(form.pbRestore->x(), form.pbBackup->x());
        QVERIFY(form.pbRestore->y() > form.pbBackup->y());
        QVERIFY(form.findChild<QLabel*>("lblBackup")->x() > form.pbBackup->geometry().right());
        QVERIFY(form.pbAbout->x() > form.pbClose->x());
    }

    // Once an application display name is set, Qt's window system plugins
    // append it to every window title: "Backup - Drivewright". The program
    // sets none: the display name then follows the application name, and
    // each caption reaches the title bar as it stands.
    void captionsReachTheTitleBarAlone()
    {
        QCOMPARE(QGuiApplication::applicationDisplayName(), QStringLiteral("Drivewright"));
        QCoreApplication::setApplicationName("probe");
        const QString followed = QGuiApplication::applicationDisplayName();
        QCoreApplication::setApplicationName(kApplicationTitle);
        QCOMPARE(followed, QStringLiteral("probe"));
    }

    void everyOperationIsOffered()
    {
        TfrmMain form;
        form.show();
        for (QPushButton* button : {form.pbBackup, form.pbRestore, form.pbSecDelete, form.pbVerify, form.pbAdvanced,
                                    form.pbClose, form.pbAbout})
            QVERIFY2(button->isEnabled(), qPrintable(button->objectName()));
    }

    // Each button opens its dialog modally, in the right mode, and the menu
    // is usable again once it closes.
    void operationButtonsOpenTheirDialogsModally()
    {
        testsupport::TScopedEnv drives("DRIVEWRIGHT_DRIVES", "");
        TfrmMain form;
        form.show();
        struct TCase {
            QPushButton* Button;
            QString Title;
            int RestoreMode; // -1: the advanced copy, the erase dialog, the About box; -4: the verify dialog
        } cases[] = {{form.pbBackup, "Backup", 0},
                     {form.pbRestore, "Restore", 1},
                     {form.pbSecDelete, "Secure Erase", -1},
                     {form.pbVerify, "Verify Capacity", -4},
                     {form.pbAdvanced, "Advanced Copy", -1},
                     {form.pbAbout, "About Drivewright", -1}};
        for (const auto& c : cases) {
            QString seenTitle;
            int seenMode = -2;
            QString seenFocus;
            bool modal = false;
            QTimer::singleShot(0, [&] {
                QWidget* dialog = QApplication::activeModalWidget();
                QVERIFY(dialog);
                modal = dialog->isModal();
                seenTitle = dialog->windowTitle();
                if (auto* backup = qobject_cast<TfrmBackupRestore*>(dialog)) {
                    seenMode = backup->RestoreMode ? 1 : 0;
                    QTRY_VERIFY(QApplication::focusWidget());
                    seenFocus = QApplication::focusWidget()->objectName();
                } else if (qobject_cast<TfrmVerifyCapacity*>(dialog))
                    seenMode = -4;
                else
                    seenMode = -1;
                QTest::keyClick(dialog, Qt::Key_Escape);
            });
            QTest::mouseClick(c.Button, Qt::LeftButton);
            QVERIFY(modal);
            QCOMPARE(seenTitle, c.Title);
            QCOMPARE(seenMode, c.RestoreMode);
            if (c.RestoreMode >= 0) // the field asked first has the focus
                QCOMPARE(seenFocus, c.RestoreMode ? QStringLiteral("edFilename") : QStringLiteral("cbDrive"));
            QVERIFY(!QApplication::activeModalWidget());
            QVERIFY(c.Button->isEnabled());
        }
    }

    void escapeAndCloseEndTheMenu()
    {
        for (bool useEscape : {true, false}) {
            TfrmMain form;
            form.show();
            QVERIFY(QTest::qWaitForWindowExposed(&form));
            QSignalSpy finished(&form, &QDialog::finished);
            if (useEscape)
                QTest::keyClick(&form, Qt::Key_Escape);
            else
                QTest::mouseClick(form.pbClose, Qt::LeftButton);
            QVERIFY(!form.isVisible());
            QCOMPARE(finished.count(), 1);
        }
    }

    // The About box: its caption, title, icon and version, and both Enter
    // and Escape close it.
    void aboutBoxShowsTheProgramAndCloses()
    {
        for (Qt::Key key : {Qt::Key_Return, Qt::Key_Escape}) {
            TAbout_F about;
            QWidget* modal = nullptr;
            QString version;
            QTimer::singleShot(0, [&] {
                modal = QApplication::activeModalWidget();
                version = about.lblAppID->text(); // set when shown
                QTest::keyClick(&about, key);
            });
            about.exec();
            QCOMPARE(modal, &about);
            QVERIFY(!about.isVisible());
            QCOMPARE(version, QString("v%1.%2.%3.0000")
                                  .arg(DW_VERSION_MAJOR)
                                  .arg(DW_VERSION_MINOR, 2, 10, QChar('0'))
                                  .arg(DW_VERSION_PATCH, 2, 10, QChar('0')));
            QCOMPARE(about.windowTitle(), QStringLiteral("About Drivewright"));
            QCOMPARE(about.lblTitle->text(), QStringLiteral("Drivewright"));
            QVERIFY(about.lblTitle->font().bold());
            QVERIFY(!about.imIcon->pixmap().isNull());
            QCOMPARE(about.imIcon->size(), QSize(32, 32));
            QVERIFY(about.reBlub->toPlainText().startsWith("Drivewright is a straightforward application"));
            QVERIFY(about.reBlub->isReadOnly());
            QVERIFY(about.KivURLLabel1->URL().endsWith("README.md"));
            QVERIFY(!about.Label4->text().isEmpty());
            QVERIFY(about.pbOK->isDefault());
        }
    }

    // Every window carries the program's icon, in the sizes window managers
    // and task bars ask for, whether or not the program is installed.
    void everyWindowShowsTheProgramIcon()
    {
        testsupport::TScopedEnv drives("DRIVEWRIGHT_DRIVES", "");
        const QIcon programIcon = QApplication::windowIcon();
        for (int size : {16, 24, 32, 48, 64, 128, 256})
            QVERIFY2(programIcon.availableSizes().contains(QSize(size, size)), qPrintable(QString::number(size)));
        QCOMPARE(programIcon.pixmap(32).toImage().pixelColor(16, 16).alpha(), 255);
        TfrmMain menu;
        TfrmBackupRestore backup;
        TfrmVerifyCapacity verify;
        Tfrm_AdvancedCopy copy;
        for (QWidget* window : std::initializer_list<QWidget*>{&menu, &backup, &verify, &copy})
            QVERIFY2(window->windowIcon().cacheKey() == programIcon.cacheKey(), qPrintable(window->objectName()));
        QString boxIcon;
        QTimer::singleShot(0, [&] {
            QWidget* box = QApplication::activeModalWidget();
            boxIcon = box && box->windowIcon().cacheKey() == programIcon.cacheKey() ? "program" : "other";
            if (box)
                QTest::keyClick(box, Qt::Key_Escape);
        });
        Host().ShowMessage("Something happened.", mtInformation, Buttons({mbOK}));
        QCOMPARE(boxIcon, QStringLiteral("program"));
        QCOMPARE(QGuiApplication::desktopFileName(), QStringLiteral("org.drivewright.Drivewright"));
    }

    // A drive pulled while an operation ran: the engine's message stands as
    // it is and the box says what happened.
    void aRemovedDriveIsNamedInTheErrorBox()
    {
        std::string shown;
        TApplication::SetErrorHandler([&](const std::string& message) { shown = message; });
        QPushButton button;
        connect(&button, &QPushButton::clicked,
                [] { throw EKivError::DriveRemoved("Unable to read data from input", "/dev/sdz1", EIO); });
        button.show();
        QTest::mouseClick(&button, Qt::LeftButton);
        QCOMPARE(QString::fromStdString(shown), QStringLiteral("Unable to read data from input\r\n\r\nThe drive was "
                                                               "removed before the operation finished."));
        TApplication::SetErrorHandler(nullptr);
    }

    void escapingErrorReachesTheErrorBoxAndTheProgramGoesOn()
    {
        std::string shown;
        TApplication::SetErrorHandler([&](const std::string& message) { shown = message; });
        QPushButton button;
        connect(&button, &QPushButton::clicked, [] { throw std::runtime_error("Can't open source"); });
        button.show();
        QTest::mouseClick(&button, Qt::LeftButton);
        QCOMPARE(QString::fromStdString(shown), QStringLiteral("Can't open source"));
        TApplication::SetErrorHandler(nullptr);
    }
};

int main(int argc, char** argv)
{
    TApplication app(argc, argv);
    TQtEngineHost host;
    SetHost(&host);
    MainWindowTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "MainWindowTest.moc"
