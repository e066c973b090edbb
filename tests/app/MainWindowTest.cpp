// The menu is the program's front door: its captions, which operations are
// offered, Esc ending the program, and the error box for an escaping error.
// The About box's link must look like one and lead to a README that exists
// wherever the program runs; a drive list with nothing to choose must say so.
#include "app/About_U.h"
#include "app/Application.h"
#include "app/form_Main.h"
#include "engine/HostMessages.h"
#include "forms/form_AdvancedCopy.h"
#include "forms/form_BackupRestore.h"
#include "forms/form_SecureErase.h"
#include "forms/form_VerifyCapacity.h"
#include "platform/Installation.h"
#include "storage/KivError.h"
#include "support/TestSupport.h"
#include "ui/DriveCombo.h"
#include "ui/KivStdCtrls.h"
#include "ui/QtEngineHost.h"

#include <QComboBox>
#include <QDesktopServices>
#include <QEnterEvent>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <QUrl>

#include <cerrno>
#include <filesystem>

namespace {

// How many pixels of the widget's drawing are clearly blue, and clearly red.
std::pair<int, int> BlueAndRedPixels(QWidget* widget)
{
    const QImage image = widget->grab().toImage();
    int blue = 0, red = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QColor c = image.pixelColor(x, y);
            blue += c.blue() > 150 && c.red() < 100 && c.green() < 100;
            red += c.red() > 150 && c.blue() < 100 && c.green() < 100;
        }
    return {blue, red};
}

} // namespace

// Receives the URLs the desktop would open.
class TUrlCatcher : public QObject {
    Q_OBJECT
public:
    QList<QUrl> Opened;
public slots:
    void Open(const QUrl& url) { Opened << url; }
};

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
            {"pbVerify", "&Verify..."}, {"pbAdvanced", "A&dvanced..."}, {"pbClose", "&Close"},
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
            QCOMPARE(QUrl(about.KivURLLabel1->URL()).toLocalFile().toStdString(),
                     ReadmePath(platform::ExecutablePath()));
            QVERIFY(QFileInfo::exists(QUrl(about.KivURLLabel1->URL()).toLocalFile()));
            QVERIFY(!about.Label4->text().isEmpty());
            QVERIFY(about.pbOK->isDefault());
        }
    }

    // The link is drawn blue, red while the mouse is over it, blue again
    // once it leaves, with the hand cursor.
    void aboutLinkLooksLikeALink()
    {
        TAbout_F about;
        about.show();
        QVERIFY(QTest::qWaitForWindowExposed(&about));
        TKivURLLabel* link = about.KivURLLabel1;
        QCOMPARE(link->cursor().shape(), Qt::PointingHandCursor);
        QVERIFY(link->font().underline());
        const QPointF inside(link->width() / 2.0, link->height() / 2.0);
        auto [blue, red] = BlueAndRedPixels(link);
        QVERIFY2(blue > 20 && red == 0, qPrintable(QString("blue %1, red %2").arg(blue).arg(red)));
        QEnterEvent enter(inside, link->mapToGlobal(inside), link->mapToGlobal(inside));
        QApplication::sendEvent(link, &enter);
        std::tie(blue, red) = BlueAndRedPixels(link);
        QVERIFY2(red > 20 && blue == 0, qPrintable(QString("blue %1, red %2").arg(blue).arg(red)));
        QEvent leave(QEvent::Leave);
        QApplication::sendEvent(link, &leave);
        std::tie(blue, red) = BlueAndRedPixels(link);
        QVERIFY2(blue > 20 && red == 0, qPrintable(QString("blue %1, red %2").arg(blue).arg(red)));
    }

    // A click opens the README through the desktop; where nothing opens it,
    // the box shows its path to copy instead of leaving it to stderr.
    void aboutLinkOpensTheReadmeOrShowsWhereItIs()
    {
        TUrlCatcher catcher;
        QDesktopServices::setUrlHandler("file", &catcher, "Open");
        TAbout_F about;
        about.show();
        QVERIFY(QTest::qWaitForWindowExposed(&about));
        QTest::mouseClick(about.KivURLLabel1, Qt::LeftButton);
        QDesktopServices::unsetUrlHandler("file");
        QCOMPARE(catcher.Opened, QList<QUrl>{QUrl(about.KivURLLabel1->URL())});
        QVERIFY(!about.edReadme->isVisible());

        const int height = about.height();
        const int descriptionHeight = about.reBlub->height();
        emit about.KivURLLabel1->OpenFailed();
        QVERIFY(about.edReadme->isVisible());
        QVERIFY(about.edReadme->isReadOnly());
        QCOMPARE(about.edReadme->text().toStdString(), ReadmePath(platform::ExecutablePath()));
        QTRY_VERIFY(about.height() > height);
        QTRY_COMPARE(about.reBlub->height(), descriptionHeight);
    }

    // Installed, the link leads to PREFIX/share/doc/drivewright; from a
    // build tree, to the README copied beside the program; a bin folder's
    // stray README is not ours.
    void readmeIsFoundWhereTheProgramRuns()
    {
        testsupport::TTempDir dir;
        const std::string prefix = dir / "prefix", build = dir / "build/src/app";
        std::filesystem::create_directories(prefix + "/bin");
        std::filesystem::create_directories(build);
        testsupport::WriteFileBytes(prefix + "/bin/README.md", {'x'});
        QCOMPARE(ReadmePath(prefix + "/bin/drivewright"), std::string());
        std::filesystem::create_directories(prefix + "/share/doc/drivewright");
        testsupport::WriteFileBytes(prefix + "/share/doc/drivewright/README.md", {'#'});
        QCOMPARE(ReadmePath(prefix + "/bin/drivewright"), prefix + "/share/doc/drivewright/README.md");
        QCOMPARE(ReadmePath(build + "/drivewright"), std::string());
        testsupport::WriteFileBytes(build + "/README.md", {'#'});
        QCOMPARE(ReadmePath(build + "/drivewright"), build + "/README.md");
    }

    // With no removable drive, each dialog's list says so; a drive put in
    // replaces the hint with a list to choose from, and the hint is no item.
    void emptyDriveListsSayNoDriveWasFound()
    {
        testsupport::TTempDir dir;
        std::optional<testsupport::TScopedEnv> drives;
        drives.emplace("DRIVEWRIGHT_DRIVES", "C=" + (dir / "c.img") + ",size=1M,type=fixed");
        TfrmBackupRestore backup;
        TfrmSecureErase erase;
        TfrmVerifyCapacity verify;
        for (QWidget* form : std::initializer_list<QWidget*>{&backup, &erase, &verify}) {
            form->show();
            auto* combo = form->findChild<QComboBox*>("cbDrive");
            QVERIFY2(combo, qPrintable(form->objectName()));
            QCOMPARE(combo->count(), 0);
            QCOMPARE(combo->placeholderText(), QStringLiteral("No removable drive"));
            QCOMPARE(combo->currentIndex(), -1);

            drives.emplace("DRIVEWRIGHT_DRIVES", "E=" + (dir / "e.img") + ",size=8M");
            RefreshRemovableDriveList(combo);
            QCOMPARE(combo->count(), 1);
            QCOMPARE(combo->currentIndex(), -1);
            QCOMPARE(combo->placeholderText(), QString());

            drives.emplace("DRIVEWRIGHT_DRIVES", "C=" + (dir / "c.img") + ",size=1M,type=fixed");
            RefreshRemovableDriveList(combo);
            QCOMPARE(combo->count(), 0);
            QCOMPARE(combo->placeholderText(), QStringLiteral("No removable drive"));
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
