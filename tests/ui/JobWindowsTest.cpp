// Every window a job opens belongs to the dialog that started it, checked
// as a user meets it: under Xvfb with openbox managing the windows, the jobs
// started from the menu, and every answer and Cancel a real click sent
// through the X server. The fault it guards against: a progress window that
// no window owns is outside the family of the dialog running modally, so Qt
// drops its input and the window manager keeps it behind that dialog; Cancel
// then does nothing and an erase cannot be stopped at all. Questions, the
// report window and messages must likewise come up above their dialog with
// the focus, and the pointer resting on a progress window shows its figures.
#include "X11Support.h"
#include "app/Application.h"
#include "app/form_Main.h"
#include "forms/form_AdvancedCopy.h"
#include "forms/form_BackupRestore.h"
#include "forms/form_SecureErase.h"
#include "forms/form_VerifyCapacity.h"
#include "forms/frame_Location.h"
#include "platform/DriveTable.h"
#include "support/TestSupport.h"
#include "ui/CardsProgressDlg.h"
#include "ui/DriveComboBox.h"
#include "ui/EventPump.h"
#include "ui/FileList_U.h"
#include "ui/KivFilenameEdit_U.h"
#include "ui/KivProgressDlg.h"
#include "ui/QtEngineHost.h"

#include <QCheckBox>
#include <QComboBox>
#include <QElapsedTimer>
#include <QLabel>
#include <QListWidget>
#include <QMessageBox>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <QToolTip>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <optional>

using namespace testsupport;
using namespace x11test;

namespace {

// What the user meets next, and what the user does about it.
enum TStepKind {
    skMenu,         // click the menu's button Name
    skForm,         // the job's dialog: Setup makes the choice and names the button that starts the job
    skQuestion,     // a question: click Yes
    skProgress,     // the progress window whose caption starts with Name: click its Cancel
    skProgressKey,  // the same, but press Escape on the keyboard instead
    skCardsProgress, // the window with a bar per drive whose caption starts with Name: click its Cancel
    skDialogCancel, // the running dialog's own Cancel (advanced copy shows its progress inside)
    skReport,       // the report window listing files: click OK
    skMessage,      // the closing message, whose text is Name: click OK
    skCloseForm,    // close the dialog once it is idle again
};

// Makes the user's choice in the job's dialog (paths under folder) and
// names the button that starts the job.
using TSetup = std::function<QAbstractButton*(QWidget* form, const std::string& folder)>;

struct TStep {
    TStepKind Kind;
    QString Name;
    TSetup Setup = {};
};

bool WaitFor(const std::function<bool()>& condition, int milliseconds = 5000)
{
    QElapsedTimer clock;
    clock.start();
    while (!condition()) {
        if (clock.elapsed() > milliseconds)
            return false;
        QTest::qWait(10);
    }
    return true;
}

QMessageBox* ShownMessageBox()
{
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (auto* box = qobject_cast<QMessageBox*>(widget); box && box->isVisible())
            return box;
    return nullptr;
}

TCardsProgressDialog* ShownCardsProgress()
{
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (auto* progress = qobject_cast<TCardsProgressDialog*>(widget); progress && progress->isVisible())
            return progress;
    return nullptr;
}

TFileList_F* ShownReport()
{
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (auto* report = qobject_cast<TFileList_F*>(widget); report && report->isVisible())
            return report;
    return nullptr;
}

TKivProgressDialog* ShownProgress()
{
    for (QWidget* widget : QApplication::allWidgets())
        if (auto* progress = qobject_cast<TKivProgressDialog*>(widget); progress && progress->isVisible())
            return progress;
    return nullptr;
}

// Saves the screen as the test row's name and what it shows.
void SaveScreenOf(const char* what)
{
    SaveScreen(QString(QTest::currentDataTag()).replace(' ', '-') + "-" + what);
}

bool Busy(QWidget* form)
{
    if (auto* backup = qobject_cast<TfrmBackupRestore*>(form))
        return backup->Busy();
    if (auto* copy = qobject_cast<Tfrm_AdvancedCopy*>(form))
        return copy->Busy();
    if (auto* erase = qobject_cast<TfrmSecureErase*>(form))
        return erase->Busy();
    if (auto* verify = qobject_cast<TfrmVerifyCapacity*>(form))
        return verify->Busy();
    return false;
}

// The user: a timer that looks at the screen and takes the next step once
// its window is there. It runs inside whatever event loop is running (the
// menu's, a dialog's, a message's, or a job's own check-ins, where events
// are processed every time), so a job stands still while a step looks and
// clicks. After a failure it only closes what is open, so the test ends
// instead of waiting for ever.
class TUser {
public:
    TUser(TfrmMain& menu, QList<TStep> steps, std::string folder)
        : FMenu(&menu), FSteps(std::move(steps)), FFolder(std::move(folder))
    {
        QObject::connect(&FTimer, &QTimer::timeout, [this] { Tick(); });
        FTimer.start(5);
        FSinceStep.start();
    }

    bool Finished() const { return FStep >= FSteps.size() && !FForm; }
    const QString& Failure() const { return FFailure; }
    // The captions and texts of the windows met, in order.
    const QStringList& Seen() const { return FSeen; }

private:
    void Tick()
    {
        if (FInTick)
            return;
        FInTick = true;
        if (FFailure.isEmpty() && FStep < FSteps.size() && FSinceStep.elapsed() > 60000)
            Fail("waited a minute for step " + QString::number(FStep) + " (" + FSteps[FStep].Name + ")");
        if (FFailure.isEmpty())
            TakeStep();
        else
            CloseEverything();
        // While a job runs, at each of its check-ins: a short job may
        // otherwise end between two looks.
        FTimer.setInterval(FForm && Busy(FForm) ? 0 : 5);
        FInTick = false;
    }

    void Fail(const QString& why)
    {
        if (FFailure.isEmpty())
            FFailure = why;
    }

    void Next()
    {
        ++FStep;
        FSinceStep.restart();
    }

    // A window of the job: owned by the dialog, above it, with the focus.
    bool CheckOwnedAndInFront(QWidget* window, const QString& what)
    {
        if (!QTest::qWaitForWindowExposed(window)) {
            Fail(what + " never showed");
            return false;
        }
        if (TransientFor(window) != XWindowOf(FForm)) {
            Fail(what + " does not belong to its dialog (WM_TRANSIENT_FOR " + QString::number(TransientFor(window)) +
                 ", dialog " + QString::number(XWindowOf(FForm)) + ")");
            return false;
        }
        if (!WaitFor([&] { return ActiveWindow() == XWindowOf(window); })) {
            Fail(what + " did not get the focus");
            return false;
        }
        if (!StackedAbove(window, FForm)) {
            Fail(what + " is behind its dialog");
            return false;
        }
        return true;
    }

    void Click(QAbstractButton* button, const QString& what)
    {
        if (const QString failed = RealClick(button); !failed.isEmpty())
            Fail(failed + " on " + what);
    }

    void TakeStep()
    {
        if (FStep >= FSteps.size())
            return;
        const TStep& step = FSteps[FStep];
        switch (step.Kind) {
        case skMenu: {
            if (ActiveWindow() != XWindowOf(FMenu))
                return;
            Click(FMenu->findChild<QPushButton*>(step.Name), step.Name);
            Next();
            return;
        }
        case skForm: {
            QWidget* form = QApplication::activeModalWidget();
            if (!form || form == FMenu || qobject_cast<QMessageBox*>(form) || !form->isVisible())
                return;
            FForm = form;
            if (!QTest::qWaitForWindowExposed(form) ||
                !WaitFor([&] { return ActiveWindow() == XWindowOf(form); })) {
                Fail("the dialog did not come up in front");
                return;
            }
            QAbstractButton* go = step.Setup(form, FFolder);
            Next();
            Click(go, go->objectName());
            return;
        }
        case skQuestion:
        case skMessage: {
            QMessageBox* box = ShownMessageBox();
            if (!box || !FForm)
                return;
            FSeen << box->text();
            const bool question = step.Kind == skQuestion;
            if (!question && box->text() != step.Name) {
                Fail("the message says \"" + box->text() + "\"");
                return;
            }
            if (!CheckOwnedAndInFront(box, question ? "the question" : "the message"))
                return;
            SaveScreenOf(question ? "question" : "message");
            QAbstractButton* answer = box->button(question ? QMessageBox::Yes : QMessageBox::Ok);
            if (!answer) {
                Fail("the box has no " + QString(question ? "Yes" : "OK"));
                return;
            }
            const QPointer<QMessageBox> shown(box);
            Click(answer, answer->text());
            if (!WaitFor([&] { return !shown || !shown->isVisible(); }))
                Fail("the click on " + answer->text() + " did not reach it");
            Next();
            return;
        }
        case skProgress:
        case skProgressKey: {
            TKivProgressDialog* progress = ShownProgress();
            if (!progress || !progress->windowTitle().startsWith(step.Name))
                return;
            FSeen << progress->windowTitle();
            if (!CheckOwnedAndInFront(progress, "the progress window"))
                return;
            // Resting on the bar, the pointer shows the window's figures.
            if (const QString failed = RealPointAt(progress->pgbOverall); !failed.isEmpty()) {
                Fail(failed);
                return;
            }
            if (!WaitFor([&] { return QToolTip::isVisible() && QToolTip::text() == progress->toolTip(); })) {
                Fail("no tooltip with the figures over the bar (\"" + progress->toolTip() + "\")");
                return;
            }
            QTest::qWait(100); // painted for the picture
            SaveScreenOf("progress");
            // Gone, as when the pointer moves on, so that it takes no click.
            QToolTip::hideText();
            if (!WaitFor([] { return !QToolTip::isVisible(); })) {
                Fail("the tooltip stays");
                return;
            }
            if (step.Kind == skProgressKey) {
                if (const QString failed = RealKey("Escape"); !failed.isEmpty())
                    Fail(failed);
            } else {
                Click(progress->pbCancel, "Cancel");
            }
            if (!WaitFor([&] { return !progress->pbCancel->isEnabled(); }))
                Fail(step.Kind == skProgressKey ? "Escape did not reach it" : "the click on Cancel did not reach it");
            Next();
            return;
        }
        case skCardsProgress: {
            TCardsProgressDialog* progress = ShownCardsProgress();
            if (!progress || !progress->windowTitle().startsWith(step.Name))
                return;
            FSeen << progress->windowTitle();
            if (!CheckOwnedAndInFront(progress, "the drives' progress window"))
                return;
            QTest::qWait(100); // painted for the picture
            SaveScreenOf("progress");
            Click(progress->pbCancel, "Cancel");
            if (!WaitFor([&] { return !progress->pbCancel->isEnabled(); }))
                Fail("the click on Cancel did not reach it");
            Next();
            return;
        }
        case skReport: {
            TFileList_F* report = ShownReport();
            if (!report)
                return;
            FSeen << report->lblTitle->text();
            if (!CheckOwnedAndInFront(report, "the report window"))
                return;
            SaveScreenOf("report");
            const QPointer<TFileList_F> shown(report);
            Click(report->pbOK, "OK");
            if (!WaitFor([&] { return !shown || !shown->isVisible(); }))
                Fail("the click on OK did not reach the report window");
            Next();
            return;
        }
        case skDialogCancel: {
            if (!Busy(FForm))
                return;
            if (ActiveWindow() != XWindowOf(FForm)) {
                Fail("the running dialog has no focus");
                return;
            }
            auto* cancel = FForm->findChild<QPushButton*>("pbCancel");
            QSignalSpy clicked(cancel, &QPushButton::clicked);
            Click(cancel, "Cancel");
            if (!WaitFor([&] { return !clicked.isEmpty(); }))
                Fail("the click on Cancel did not reach it");
            Next();
            return;
        }
        case skCloseForm:
            if (ShownMessageBox() || ShownReport() || Busy(FForm))
                return;
            Next();
            qobject_cast<QDialog*>(FForm.data())->reject();
            return;
        }
    }

    void CloseEverything()
    {
        if (QMessageBox* box = ShownMessageBox()) {
            box->done(0); // as Escape: No to a question
            return;
        }
        if (TFileList_F* report = ShownReport()) {
            report->reject();
            return;
        }
        if (TKivProgressDialog* progress = ShownProgress(); progress && progress->pbCancel->isEnabled()) {
            progress->pbCancel->click();
            return;
        }
        if (FForm && !Busy(FForm)) {
            FStep = FSteps.size();
            qobject_cast<QDialog*>(FForm.data())->reject();
        }
    }

    QPointer<TfrmMain> FMenu;
    QPointer<QWidget> FForm;
    QList<TStep> FSteps;
    std::string FFolder;
    qsizetype FStep = 0;
    QString FFailure;
    QStringList FSeen;
    QTimer FTimer;
    QElapsedTimer FSinceStep;
    bool FInTick = false;
};

void ChooseDriveIn(QComboBox* combo, char letter)
{
    for (int i = 0; i < combo->count(); ++i)
        if (combo->itemText(i).startsWith(QChar(letter)))
            combo->setCurrentIndex(i);
}

// Clicks the indicator of a radio button or check box.
void ClickIndicator(QAbstractButton* button)
{
    QTest::mouseClick(button, Qt::LeftButton, {}, QPoint(6, button->height() / 2));
}

void ChooseDriveLocation(Tfme_Location* frame, char letter)
{
    ClickIndicator(frame->rbDrive);
    QTest::keyClick(frame->dcbDrive, letter);
}

// Backup or restore: drive E: and the image file in the folder.
TSetup DriveAndImage(std::string image)
{
    return [image](QWidget* window, const std::string& folder) -> QAbstractButton* {
        auto* form = qobject_cast<TfrmBackupRestore*>(window);
        ChooseDriveIn(form->cbDrive, 'E');
        form->KivFilenameEdit1->SetFilename(folder + "/" + image);
        return form->pbGo;
    };
}

// A restore of the image onto E: and every drive the dialog's list offers.
TSetup ImageOntoEveryDrive(std::string image)
{
    return [image](QWidget* window, const std::string& folder) -> QAbstractButton* {
        auto* form = qobject_cast<TfrmBackupRestore*>(window);
        QAbstractButton* go = DriveAndImage(image)(window, folder);
        for (int i = 0; i < form->lbMoreDrives->count(); ++i)
            form->lbMoreDrives->item(i)->setCheckState(Qt::Checked);
        return go;
    };
}

TSetup Verify(bool quick)
{
    return [quick](QWidget* window, const std::string&) -> QAbstractButton* {
        auto* form = qobject_cast<TfrmVerifyCapacity*>(window);
        ChooseDriveIn(form->cbDrive, 'E');
        form->ckQuickCheck->setChecked(quick);
        return form->pbVerify;
    };
}

enum TEraseArea { eaEntire, eaUnusedStorage, eaFileSlack };

TSetup Erase(TEraseArea area, TShredMethod method)
{
    return [area, method](QWidget* window, const std::string&) -> QAbstractButton* {
        auto* form = qobject_cast<TfrmSecureErase*>(window);
        ChooseDriveIn(form->cbDrive, 'E');
        ClickIndicator(area == eaEntire ? form->rbEntireDrive : form->rbFreeSpace);
        form->ckUnusedStorage->setChecked(area == eaUnusedStorage);
        form->ckFileSlack->setChecked(area == eaFileSlack);
        form->SetOverwriteMethod(method);
        // No slack can be wiped: the files wiped before Cancel is seen are
        // listed in the report window.
        if (area == eaFileSlack)
            form->Shredder1.OnOverwriteDataReq = [](TShredder&, int32_t, uint32_t, bool& ok, TShredBlock&) {
                ok = false;
            };
        return form->pbOverwrite;
    };
}

// A small tmpfs mounted for the object's life: a card whose free space a
// wipe may fill without touching this machine's disks.
class TTmpfs {
public:
    TTmpfs(const std::string& path, const std::string& size) : FPath(path)
    {
        std::filesystem::create_directories(path);
        FMounted = RunCommand("mount -t tmpfs -o size=" + size + " dwtest " + path) == 0;
    }
    ~TTmpfs()
    {
        if (FMounted)
            RunCommand("umount " + FPath);
    }
    bool Mounted() const { return FMounted; }

private:
    std::string FPath;
    bool FMounted = false;
};

// Without a window manager (or root, where a row needs it) a row skips, but
// never under CI.
#define SkipOrFail(why)                                                                                          \
    do {                                                                                                         \
        if (InCI())                                                                                              \
            QFAIL(qPrintable("CI must run this test, but: " + (why)));                                          \
        QSKIP(qPrintable(why));                                                                                  \
    } while (0)

} // namespace

Q_DECLARE_METATYPE(QList<TStep>)

class JobWindowsTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase()
    {
        FHost.emplace();
        SetHost(&*FHost);
        // Events are processed at every check-in of a job, so the user's
        // timer sees each window as soon as the job shows it.
        FInterval = PumpInterval();
        SetPumpInterval(std::chrono::milliseconds(0));
    }

    void cleanupTestCase()
    {
        SetPumpInterval(FInterval);
        SetHost(nullptr);
    }

    void cancelEndsEveryJob_data()
    {
        QTest::addColumn<QString>("drives"); // the drive table; DIR stands for the test's folder
        QTest::addColumn<bool>("needsRoot");
        QTest::addColumn<QList<TStep>>("steps");

        const auto job = [](const char* menuButton, TSetup setup, QList<TStep> rest) {
            QList<TStep> steps{{skMenu, menuButton}, {skForm, {}, std::move(setup)}};
            steps += rest;
            steps += TStep{skCloseForm, {}};
            return steps;
        };
        QTest::newRow("backup") << "E=DIR/card.img,size=64M" << false
                                << job("pbBackup", DriveAndImage("backup.img"),
                                       {{skQuestion, {}},
                                        {skProgress, "Progress"},
                                        {skMessage, "User cancelled operation."}});
        QTest::newRow("restore") << "E=DIR/card.img,size=64M" << false
                                 << job("pbRestore", DriveAndImage("image.img"),
                                        {{skQuestion, {}},
                                         {skProgress, "Progress"},
                                         {skMessage, "User cancelled operation."}});
        QTest::newRow("restore onto three drives")
            << "E=DIR/card.img,size=64M;F=DIR/f.img,size=64M;G=DIR/g.img,size=64M" << false
            << job("pbRestore", ImageOntoEveryDrive("image.img"),
                   {{skQuestion, {}},
                    {skCardsProgress, "Restore: 3 of 3 drives writing"},
                    {skReport, {}},
                    {skMessage, "User cancelled operation."}});
        QTest::newRow("advanced copy")
            << "E=DIR/card.img,size=64M;F=DIR/other.img,size=64M" << false
            << job("pbAdvanced",
                   [](QWidget* window, const std::string&) -> QAbstractButton* {
                       auto* form = qobject_cast<Tfrm_AdvancedCopy*>(window);
                       ChooseDriveLocation(form->fmeLocationSrc, 'E');
                       ChooseDriveLocation(form->fmeLocationDest, 'F');
                       return form->pbCopy;
                   },
                   {{skQuestion, {}}, {skQuestion, {}}, {skDialogCancel, {}}, {skMessage, "User cancelled operation."}});
        QTest::newRow("verify stage 1") << "E=DIR/card.img,size=64M" << false
                                        << job("pbVerify", Verify(true),
                                               {{skQuestion, {}},
                                                {skProgress, "Stage 1/2: Writing"},
                                                {skMessage, "Operation cancelled."}});
        QTest::newRow("verify stage 2") << "E=DIR/card.img,size=64M" << false
                                        << job("pbVerify", Verify(false),
                                               {{skQuestion, {}},
                                                {skProgress, "Stage 2/2: Reading and verifying"},
                                                {skMessage, "Operation cancelled."}});
        QTest::newRow("erase entire drive") << "E=DIR/card.img,size=64M" << false
                                            << job("pbSecDelete", Erase(eaEntire, smGutmann),
                                                   {{skQuestion, {}},
                                                    {skProgress, "Shredding (Gutmann (35 pass) pass 1/35)"},
                                                    {skMessage, "Operation canceled."}});
        QTest::newRow("erase entire drive, Escape") << "E=DIR/card.img,size=64M" << false
                                                    << job("pbSecDelete", Erase(eaEntire, smZeros),
                                                           {{skQuestion, {}},
                                                            {skProgressKey, "Shredding (Zeros pass 1/1)"},
                                                            {skMessage, "Operation canceled."}});
        QTest::newRow("erase free space") << "E=DIR/card.img,size=8M,mount=DIR/mnt" << true
                                          << job("pbSecDelete", Erase(eaUnusedStorage, smZeros),
                                                 {{skProgress, "Shredding free space on drive E:"},
                                                  {skMessage, "Operation canceled."}});
        QTest::newRow("erase file slack") << "E=DIR/card.img,size=8M,mount=DIR/mnt" << false
                                          << job("pbSecDelete", Erase(eaFileSlack, smZeros),
                                                 {{skProgress, "Shredding file slack on drive E:"},
                                                  {skReport, {}},
                                                  {skMessage, "Operation canceled."}});
    }

    void cancelEndsEveryJob()
    {
        QFETCH(QString, drives);
        QFETCH(bool, needsRoot);
        QFETCH(QList<TStep>, steps);
        if (const auto why = WindowManagerUnavailable())
            SkipOrFail(*why);
        if (needsRoot)
            if (const auto why = RootTestsUnavailable())
                SkipOrFail(QString::fromStdString(*why));

        TTempDir dir;
        const QString folder = QString::fromStdString(dir.Path());
        // A restore's image, as long as the card.
        WriteFileBytes(dir / "image.img", {});
        std::filesystem::resize_file(dir / "image.img", 64 << 20);
        std::filesystem::create_directories(dir / "mnt");
        std::optional<TTmpfs> tmpfs;
        if (needsRoot) {
            tmpfs.emplace(dir / "mnt", "8m");
            QVERIFY(tmpfs->Mounted());
        }
        for (const char* name : {"a.txt", "b.txt", "c.txt"})
            WriteFileBytes(dir / ("mnt/" + std::string(name)), PatternBytes(5000));
        TScopedEnv table(platform::kDrivesVariable, QString(drives).replace("DIR", folder).toStdString());

        TfrmMain menu;
        menu.show();
        QVERIFY(QTest::qWaitForWindowExposed(&menu));
        TUser user(menu, steps, dir.Path());
        QVERIFY(WaitFor([&] { return user.Finished() || !user.Failure().isEmpty(); }, 120000));
        QVERIFY2(user.Failure().isEmpty(), qPrintable(user.Failure() + "; seen: " + user.Seen().join(" | ")));
        QVERIFY(WaitFor([&] { return user.Finished(); }));
    }

private:
    std::optional<TQtEngineHost> FHost;
    std::chrono::milliseconds FInterval{};
};

int main(int argc, char** argv)
{
    if (const auto status = ExitWithoutDisplay())
        return *status;
    TApplication app(argc, argv);
    std::optional<TOpenbox> openbox;
    if (!StartOpenboxWhereAvailable(openbox))
        return 1;
    JobWindowsTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "JobWindowsTest.moc"
