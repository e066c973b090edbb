// A card put in or pulled while a dialog is open must show in its drive list
// at once, and the user's choice must never slide onto another drive: letters
// move when a volume appears, so a list that kept the letter, or a Go that
// trusted a choice made before the card was swapped, would write to the
// wrong medium. An ordinary user who may not open a drive must be told which
// right is missing and offered the restart, never see a bare "Can't open".
#include "AdvancedCopyTests.h"

#include "forms/form_AdvancedCopy.h"
#include "forms/form_BackupRestore.h"
#include "forms/frame_Location.h"
#include "platform/DriveTable.h"
#include "platform/UeventMonitor.h"
#include "storage/DriveList.h"
#include "support/QtScriptedHost.h"
#include "support/TestSupport.h"
#include "ui/AdminRestart.h"
#include "ui/DriveCombo.h"
#include "ui/DriveComboBox.h"
#include "ui/DriveHotPlug.h"
#include "ui/KivFilenameEdit_U.h"

#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>

#include <cctype>
#include <optional>
#include <sys/socket.h>
#include <sys/stat.h>

using namespace testsupport;

namespace {

// The refresh a test may wait for: the settling time and what a refresh
// costs, well within the second a user may wait.
constexpr int kRefreshMilliseconds = 1000;

// Uevents written by the test stand in for the kernel's.
class TInjectedUevents {
public:
    TInjectedUevents()
    {
        int pair[2];
        if (::socketpair(AF_UNIX, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0, pair) != 0)
            qFatal("socketpair failed");
        TDriveHotPlug::Instance().Listen(platform::TUeventMonitor(platform::TFd(pair[0])));
        FSender = platform::TFd(pair[1]);
        // A refresh the kernel's events started before (other tests make
        // loop devices meanwhile) is let through before the test begins.
        QTest::qWait(TDriveHotPlug::kSettleMilliseconds * 2);
    }
    // Back to the kernel's events for whatever runs next, where there are any.
    ~TInjectedUevents()
    {
        try {
            TDriveHotPlug::Instance().Listen(platform::TUeventMonitor::OpenKernel());
        } catch (const std::exception&) {
        }
    }

    void Send(const std::string& subsystem)
    {
        const std::string message = "change@/devices/virtual/block/loop9" + std::string(1, '\0') + "ACTION=change" +
                                    std::string(1, '\0') + "SUBSYSTEM=" + subsystem + std::string(1, '\0');
        QVERIFY(::send(FSender.Get(), message.data(), message.size(), 0) == ssize_t(message.size()));
    }

private:
    platform::TFd FSender;
};

QStringList Items(const QComboBox* combo)
{
    QStringList items;
    for (int i = 0; i < combo->count(); ++i)
        items << combo->itemText(i);
    return items;
}

int IndexOfIdentity(const QComboBox* combo, const std::string& identity)
{
    return combo->findData(QByteArray::fromStdString(identity), kDriveIdentityRole);
}

// The identity the drive table in force gives a device node now, or "".
std::string IdentityOfDevice(const std::string& device)
{
    for (const auto& drive : platform::LoadDriveTable().Drives)
        if (drive.Target == device)
            return drive.Identity;
    return {};
}

char LetterOfIdentity(const std::string& identity)
{
    for (const auto& drive : platform::LoadDriveTable().Drives)
        if (drive.Identity == identity)
            return drive.Letter;
    return 0;
}

} // namespace

class DriveHotPlugTest : public QObject {
    Q_OBJECT
private slots:
    // Virtual drives stand for the system's: the test changes the table and
    // tells the program through an injected uevent.
    void removableListFollowsHotPlugKeepingTheChoice()
    {
        TTempDir dir;
        const std::string a = dir / "a.img", b = dir / "b.img", c = dir / "c.img";
        TScopedEnv drives(platform::kDrivesVariable, "E=" + a + ",size=1M;G=" + b + ",size=2M");
        TInjectedUevents uevents;
        TQtScriptedHost host;
        TfrmBackupRestore form;
        form.show();
        QCOMPARE(Items(form.cbDrive), QStringList({"E: [1 MB]", "G: [2 MB]"}));
        form.cbDrive->setCurrentIndex(1);

        // b moves from G: to H: and a new card takes F:.
        TScopedEnv moved(platform::kDrivesVariable, "E=" + a + ",size=1M;F=" + c + ",size=3M;H=" + b + ",size=2M");
        uevents.Send("usb");
        QTest::qWait(TDriveHotPlug::kSettleMilliseconds * 3);
        QCOMPARE(Items(form.cbDrive).size(), 2); // a mouse plugged in is no drive

        uevents.Send("block");
        QTRY_COMPARE_WITH_TIMEOUT(Items(form.cbDrive), QStringList({"E: [1 MB]", "F: [3 MB]", "H: [2 MB]"}),
                                  kRefreshMilliseconds);
        QCOMPARE(form.cbDrive->currentText(), QStringLiteral("H: [2 MB]"));

        TScopedEnv gone(platform::kDrivesVariable, "E=" + a + ",size=1M");
        uevents.Send("block");
        QTRY_COMPARE_WITH_TIMEOUT(Items(form.cbDrive), QStringList({"E: [1 MB]"}), kRefreshMilliseconds);
        QCOMPARE(form.cbDrive->currentIndex(), -1);
    }

    void driveComboFollowsItsDriveToItsNewLetter()
    {
        TTempDir dir;
        const std::string a = dir / "a.img", b = dir / "b.img";
        TScopedEnv drives(platform::kDrivesVariable, "E=" + a + ",size=1M;G=" + b + ",size=2M");
        TInjectedUevents uevents;
        Tfrm_AdvancedCopy form;
        form.show();
        TDriveComboBox* combo = form.fmeLocationDest->dcbDrive;
        combo->setCurrentIndex(1);
        QCOMPARE(combo->Drive(), 'g');
        const TDriveChoice chosen = combo->Choice();

        TScopedEnv moved(platform::kDrivesVariable, "D=" + a + ",size=1M;E=" + b + ",size=2M");
        uevents.Send("block");
        QTRY_COMPARE_WITH_TIMEOUT(combo->Drive(), 'e', kRefreshMilliseconds);
        QCOMPARE(combo->currentText(), QStringLiteral("e:"));
        QCOMPARE(combo->Choice().Identity, chosen.Identity);

        // Gone: nothing shows as chosen, yet the choice still names the
        // drive, so the check at the confirmation finds it missing.
        TScopedEnv gone(platform::kDrivesVariable, "D=" + a + ",size=1M");
        uevents.Send("block");
        QTRY_COMPARE_WITH_TIMEOUT(combo->count(), 1, kRefreshMilliseconds);
        QCOMPARE(combo->currentIndex(), -1);
        QCOMPARE(combo->Choice().Identity, chosen.Identity);
        QVERIFY(DriveChoiceProblem(combo->Choice()));
    }

    // The list has not caught up (no event yet) when the user says Yes: the
    // check after the confirmation still finds another medium at the letter
    // and nothing is written.
    void confirmationFindsTheChosenDriveReplaced_data()
    {
        QTest::addColumn<bool>("advancedCopy");
        QTest::newRow("restore") << false;
        QTest::newRow("advanced copy") << true;
    }

    void confirmationFindsTheChosenDriveReplaced()
    {
        QFETCH(bool, advancedCopy);
        TTempDir dir;
        const std::string card = dir / "card.img", other = dir / "other.img", image = dir / "image.img";
        const auto cardBytes = PatternBytes(1 << 20, 5), otherBytes = PatternBytes(1 << 20, 6);
        WriteFileBytes(card, cardBytes);
        WriteFileBytes(other, otherBytes);
        WriteFileBytes(image, PatternBytes(1 << 20, 7));
        TScopedEnv drives(platform::kDrivesVariable, "E=" + card);
        TInjectedUevents uevents; // and none is sent
        TQtScriptedHost host;
        std::unique_ptr<QWidget> form;
        QPushButton* go = nullptr;
        if (advancedCopy) {
            auto copy = std::make_unique<Tfrm_AdvancedCopy>();
            copy->show();
            ClickIndicator(copy->fmeLocationSrc->rbFile);
            QTest::keyClicks(copy->fmeLocationSrc->KivFilenameEdit1->edFilename, QString::fromStdString(image));
            ClickIndicator(copy->fmeLocationDest->rbDrive);
            copy->fmeLocationDest->dcbDrive->setCurrentIndex(0);
            go = copy->pbCopy;
            host.Answer({mrYes, mrYes, mrOk});
            form = std::move(copy);
        } else {
            auto restore = std::make_unique<TfrmBackupRestore>();
            restore->RestoreMode = true;
            restore->show();
            restore->cbDrive->setCurrentIndex(0);
            QTest::keyClicks(restore->KivFilenameEdit1->edFilename, QString::fromStdString(image));
            go = restore->pbGo;
            host.Answer({mrYes, mrOk});
            form = std::move(restore);
        }

        TScopedEnv swapped(platform::kDrivesVariable, "E=" + other);
        QTest::mouseClick(go, Qt::LeftButton);
        const auto texts = host.MessageTexts();
        QVERIFY2(!texts.empty(), "no message");
        const char letter = advancedCopy ? 'e' : 'E';
        QCOMPARE(QString::fromStdString(texts.back()),
                 QString("The selected drive %1: is no longer there: it was removed or replaced after it was chosen."
                         "\r\n\r\nNothing has been written. Please check the drive and select it again.")
                     .arg(letter));
        QCOMPARE(host.PendingAnswers(), size_t(0));
        QVERIFY(ReadFileBytes(card) == cardBytes);
        QVERIFY(ReadFileBytes(other) == otherBytes);
    }

    // The kernel's own events: a loop device attached and another detached
    // while the advanced copy's drive list (every drive) is shown. Detaching
    // the first moves the second's letter down; the choice moves with it.
    void realLoopDevicesComeAndGoKeepingTheChoice()
    {
        if (RootTestsUnavailable())
            QSKIP("needs root for loop devices");
        TScopedEnv system(platform::kDrivesVariable, std::nullopt);
        TDriveHotPlug::Instance().Listen(platform::TUeventMonitor::OpenKernel());
        TTempDir dir;
        WriteFileBytes(dir / "a.img", std::vector<uint8_t>(1 << 20));
        WriteFileBytes(dir / "b.img", std::vector<uint8_t>(2 << 20));
        Tfrm_AdvancedCopy form;
        form.show();
        TDriveComboBox* combo = form.fmeLocationSrc->dcbDrive;

        auto first = std::make_unique<TLoopDevice>(dir / "a.img");
        const std::string firstIdentity = IdentityOfDevice(first->Device());
        QVERIFY(!firstIdentity.empty());
        QTRY_VERIFY_WITH_TIMEOUT(IndexOfIdentity(combo, firstIdentity) >= 0, kRefreshMilliseconds);
        auto second = std::make_unique<TLoopDevice>(dir / "b.img");
        const std::string secondIdentity = IdentityOfDevice(second->Device());
        QTRY_VERIFY_WITH_TIMEOUT(IndexOfIdentity(combo, secondIdentity) >= 0, kRefreshMilliseconds);
        combo->setCurrentIndex(IndexOfIdentity(combo, secondIdentity));
        const char before = combo->Drive();

        first.reset();
        QTRY_VERIFY_WITH_TIMEOUT(IndexOfIdentity(combo, firstIdentity) < 0, kRefreshMilliseconds);
        QCOMPARE(combo->currentIndex(), IndexOfIdentity(combo, secondIdentity));
        // Other programs' devices may come and go meanwhile: the letter is
        // the one the table gives the chosen device once the list caught up.
        QTRY_COMPARE_WITH_TIMEOUT(combo->Drive(), char(std::tolower(LetterOfIdentity(secondIdentity))),
                                  kRefreshMilliseconds);
        qInfo("the chosen loop device went from %c: to %c:", before, combo->Drive());

        second.reset();
        QTRY_VERIFY_WITH_TIMEOUT(IndexOfIdentity(combo, secondIdentity) < 0, kRefreshMilliseconds);
        QCOMPARE(combo->currentIndex(), -1);
        QCOMPARE(combo->Choice().Identity, secondIdentity);
    }

    // An ordinary user (the effective ids of "nobody") restores onto a loop
    // device: told which rights are missing, offered the restart, and the
    // refused restart (pkexec's 126) brings the dialog back. Nothing is written.
    void ordinaryUserIsOfferedTheRestart_data()
    {
        QTest::addColumn<bool>("canRestart");
        QTest::newRow("installed") << true;
        QTest::newRow("from the build tree") << false;
    }

    void ordinaryUserIsOfferedTheRestart()
    {
        QFETCH(bool, canRestart);
        if (RootTestsUnavailable())
            QSKIP("needs root for a loop device and to act as another user");
        TTempDir dir;
        const auto cardBytes = PatternBytes(1 << 20, 8);
        WriteFileBytes(dir / "card.img", cardBytes);
        WriteFileBytes(dir / "image.img", PatternBytes(1 << 20, 9));
        ::chmod(dir.Path().c_str(), 0755);
        ::chmod((dir / "image.img").c_str(), 0644);
        TLoopDevice loop(dir / "card.img");
        TScopedEnv drives(platform::kDrivesVariable, "E=" + loop.Device());
        if (canRestart)
            SetAdministratorRestartCommand(TRestartCommand{"/bin/sh", {"-c", "exit 126"}});
        TQtScriptedHost host;
        TfrmBackupRestore form;
        form.RestoreMode = true;
        form.show();
        form.cbDrive->setCurrentIndex(0);
        QTest::keyClicks(form.KivFilenameEdit1->edFilename, QString::fromStdString(dir / "image.img"));
        host.Answer(canRestart ? std::initializer_list<int>{mrYes, mrYes, mrOk}
                               : std::initializer_list<int>{mrYes, mrOk});
        {
            TOrdinaryUserScope nobody;
            QVERIFY(nobody.Active());
            QTest::mouseClick(form.pbGo, Qt::LeftButton);
            if (canRestart) {
                QVERIFY(!form.isVisible()); // while the administrator's program would run
                QTRY_COMPARE(host.Messages().size(), size_t(3));
            }
        }
        SetAdministratorRestartCommand(std::nullopt);
        const auto texts = host.MessageTexts();
        const std::string missing = "Your user account may neither read nor write " + loop.Device() +
                                    ": using a drive needs administrator rights, and Drivewright is running "
                                    "without them.\r\n\r\n";
        QVERIFY(texts.size() >= 2);
        if (canRestart) {
            QCOMPARE(QString::fromStdString(texts[1]),
                     QString::fromStdString(missing + "Restart Drivewright with administrator rights? You will be "
                                                      "asked for an administrator's password, and then choose the "
                                                      "operation again."));
            QCOMPARE(QString::fromStdString(texts[2]),
                     QStringLiteral("Drivewright was not restarted: administrator rights were not granted."));
            QVERIFY(form.isVisible());
        } else {
            QCOMPARE(QString::fromStdString(texts[1]),
                     QString::fromStdString(missing + "Start Drivewright as an administrator (root) to use this drive."));
            QCOMPARE(host.Messages()[1].Buttons, Buttons({mbOK}));
        }
        QVERIFY(ReadFileBytes(dir / "card.img") == cardBytes);
    }

    // A device named by path reaches the engine, whose open fails: the error
    // box gets the engine's message, the cause and which rights are missing.
    void engineErrorOfAnOrdinaryUserNamesTheMissingRight()
    {
        if (RootTestsUnavailable())
            QSKIP("needs root for a loop device and to act as another user");
        TTempDir dir;
        WriteFileBytes(dir / "card.img", PatternBytes(1 << 20, 8));
        TLoopDevice loop(dir / "card.img");
        TScopedEnv drives(platform::kDrivesVariable, "");
        TQtScriptedHost host;
        Tfrm_AdvancedCopy form;
        form.show();
        ClickIndicator(form.fmeLocationSrc->rbDevice);
        form.fmeLocationSrc->edDevice->setText(QString::fromStdString(loop.Device()));
        ClickIndicator(form.fmeLocationDest->rbFile);
        QTest::keyClicks(form.fmeLocationDest->KivFilenameEdit1->edFilename, QString::fromStdString(dir / "copy.img"));
        host.Answer({mrYes, mrYes, mrOk});
        {
            TOrdinaryUserScope nobody;
            QVERIFY(nobody.Active());
            QTest::mouseClick(form.pbCopy, Qt::LeftButton);
        }
        const auto texts = host.MessageTexts();
        QCOMPARE(texts.size(), size_t(3));
        QCOMPARE(QString::fromStdString(texts[2]),
                 QString::fromStdString("Can't open source\r\n\r\n" + loop.Device() +
                                        ": Permission denied\r\n\r\nYour user account may neither read nor write " +
                                        loop.Device() +
                                        ": using a drive needs administrator rights, and Drivewright is running "
                                        "without them.\r\n\r\nStart Drivewright as an administrator (root) to use "
                                        "this drive."));
        QVERIFY(!FileExists(dir / "copy.img"));
    }
};

int RunDriveHotPlugTests(int argc, char** argv)
{
    DriveHotPlugTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "DriveHotPlugTest.moc"
