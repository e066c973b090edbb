// The erase dialog is where a user destroys a card on purpose. Its faults:
// an erase that starts without the checks or without a Yes, a pass count
// that does not follow the method, a second erase started over a running
// one, a cancelled unused-storage wipe that goes on to the slack, and an
// outcome message with the wrong hint. These drive the real dialog on
// virtual drives (and, as root, on a real ext4 card).
#include "EraseGuiTests.h"

#include "erase/EraseJob.h"
#include "erase/EraseTestSupport.h"
#include "forms/form_SecureErase.h"
#include "platform/DriveTable.h"
#include "support/QtScriptedHost.h"
#include "support/TestSupport.h"
#include "ui/KivProgressDlg.h"
#include "ui/Spin64.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>

#include <fcntl.h>
#include <filesystem>
#include <optional>
#include <sys/file.h>
#include <unistd.h>

using namespace testsupport;

namespace {

// 4 << 20 is 4,194,304 bytes (4 MiB). The same count sizes the patterns written to E: and F:, and
// the length expected after the zero erase.
constexpr size_t kCardBytes = 4 << 20;

// E: a card full of a pattern; F: a card another program holds; G: a card
// without a file system; H: a card whose files live in a mount folder.
struct TCards {
    // Dir is declared before Card because members are initialized in declaration order, and Card's
    // path is built from Dir.
    TTempDir Dir;
    std::string Card = Dir / "card.img";
    std::vector<uint8_t> Original = PatternBytes(kCardBytes, 5);
    // Optional so the variable is set only in the constructor body, after every image and mount
    // file exists.
    std::optional<TScopedEnv> Drives;

    TCards()
    {
        // The E: image is written with the seed 5 pattern kept in Original, so Untouched can later
        // compare byte for byte.
        WriteFileBytes(Card, Original);
        WriteFileBytes(Dir / "held.img", PatternBytes(kCardBytes, 6));
        std::filesystem::create_directories(Dir / "mnt/sub");
        WriteFileBytes(Dir / "mnt/a.txt", PatternBytes(5000, 7));
        WriteFileBytes(Dir / "mnt/sub/b.txt", PatternBytes(9000, 8));
        // Entries are separated by ';' and read letter=path, with extra ",size=" and ",mount="
        // options. G and H name images this constructor never writes. H's mount folder holds a.txt
        // (5000 bytes) and sub/b.txt (9000 bytes), which the slack test checks afterwards.
        Drives.emplace(platform::kDrivesVariable, "E=" + Card + ";F=" + (Dir / "held.img") + ";G=" + (Dir / "g.img") +
                                                      ",size=4M;H=" + (Dir / "h.img") + ",size=4M,mount=" +
                                                      (Dir / "mnt"));
    }

    // True only when the whole E: image still equals the pattern written at construction; the
    // tests that must write nothing end with it.
    bool Untouched() const { return ReadFileBytes(Card) == Original; }
};

// Host is declared before Form, so it exists while the form is built and is destroyed only after
// the form.
struct TDialog {
    TQtScriptedHost Host;
    std::unique_ptr<TfrmSecureErase> Form;

    TDialog()
    {
        Form = std::make_unique<TfrmSecureErase>(nullptr);
        Form->show();
    }

    // Selects the last entry whose text starts with the letter. With no match the index is left as
    // it was, which is -1 on a fresh dialog.
    void ChooseDrive(char letter)
    {
        for (int i = 0; i < Form->cbDrive->count(); ++i)
            if (Form->cbDrive->itemText(i).startsWith(QChar(letter)))
                Form->cbDrive->setCurrentIndex(i);
    }
    // Goes through SetOverwriteMethod rather than the combo box; methodAndPassesGoTogether shows
    // this call also sets the pass count.
    void ChooseMethod(TShredMethod method) { Form->SetOverwriteMethod(method); }
    void Overwrite() { QTest::mouseClick(Form->pbOverwrite, Qt::LeftButton); }

    // Keeps only each message's text, in the order the host received them.
    std::vector<std::string> Texts() const
    {
        std::vector<std::string> texts;
        for (const auto& message : Host.Messages())
            texts.push_back(message.Text);
        return texts;
    }
};

// Clicks a radio button or check box on its indicator.
void Click(QAbstractButton* button)
{
    // QTest clicks the widget's centre by default. The point 6 px from the left at half height
    // keeps the click on the indicator, whatever the label's width.
    QTest::mouseClick(button, Qt::LeftButton, {}, QPoint(6, button->height() / 2));
}

} // namespace

class SecureEraseTest : public QObject {
    Q_OBJECT
private slots:
    // Every assertion before the first Click checks a state the dialog has without any user input.
    void startsFromItsDesign()
    {
        TCards cards;
        TDialog dialog;
        auto& form = *dialog.Form;
        QCOMPARE(form.windowTitle(), QStringLiteral("Secure Erase"));
        QCOMPARE(form.size(), QSize(408, 330));
        // Four entries because TCards defines E:, F:, G: and H:.
        QCOMPARE(form.cbDrive->count(), 4);
        QCOMPARE(form.cbDrive->currentIndex(), -1);
        QVERIFY(!form.rbEntireDrive->isChecked() && !form.rbFreeSpace->isChecked());
        QVERIFY(form.ckUnusedStorage->isChecked() && form.ckFileSlack->isChecked());
        // Both boxes start ticked but disabled; only the free-space choice enables them, as the
        // clicks below show.
        QVERIFY(!form.ckUnusedStorage->isEnabled() && !form.ckFileSlack->isEnabled());
        QCOMPARE(form.cbOverwriteMethod->count(), kShredMethodCount);
        for (int i = 0; i < kShredMethodCount; ++i)
            QCOMPARE(form.cbOverwriteMethod->itemText(i),
                     QString::fromStdString(MethodTitle(static_cast<TShredMethod>(i))));
        // The defaults are the pseudorandom method with one pass, and the passes field is editable
        // for it.
        QCOMPARE(form.GetOverwriteMethod(), smPseudorandom);
        QCOMPARE(form.sePasses->Value(), 1);
        QVERIFY(form.sePasses->isEnabled());
        QVERIFY(form.pbOverwrite->isDefault());
        // 1048576 is 1 << 20, so the shredder works in 1 MiB segments.
        QCOMPARE(form.Shredder1.IntSegmentLength, 1048576u);
        Click(form.rbFreeSpace);
        QVERIFY(form.ckUnusedStorage->isEnabled() && form.ckFileSlack->isEnabled());
        Click(form.rbEntireDrive);
        // Going back to the whole drive disables the unused-storage box again.
        QVERIFY(!form.ckUnusedStorage->isEnabled());
    }

    // The method decides whether the pass count is the user's.
    void methodAndPassesGoTogether()
    {
        TCards cards;
        TDialog dialog;
        auto& form = *dialog.Form;
        // Each step depends on the one before, so the order matters. The fixed methods set and
        // lock a count: Gutmann 35, RCMP 3, US DoD E 3, ECE 7. Zeros, Ones and pseudorandom unlock
        // the field and keep the last count, e.g. Zeros after Gutmann still shows 35.
        const struct {
            TShredMethod Method;
            int64_t Shown;
            bool Enabled;
        } steps[] = {{smGutmann, 35, false}, {smZeros, 35, true},  {smRCMP, 3, false},
                     {smUSDOD_E, 3, false},  {smOnes, 3, true},    {smUSDOD_ECE, 7, false},
                     {smPseudorandom, 7, true}};
        for (const auto& step : steps) {
            dialog.ChooseMethod(step.Method);
            QCOMPARE(form.sePasses->Value(), step.Shown);
            QCOMPARE(form.sePasses->isEnabled(), step.Enabled);
        }
    }

    // Enter in the Passes field starts the erase without leaving the field:
    // the field must show the count that runs, not what was typed.
    void enterInThePassesFieldRunsTheCountItShows_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<int>("runs");
        // 12345 is over the field's top, so 9999 runs; an empty field runs one pass.
        QTest::newRow("beyond the range") << "12345" << 9999;
        QTest::newRow("within") << "7" << 7;
        QTest::newRow("empty") << "" << 1;
    }

    void enterInThePassesFieldRunsTheCountItShows()
    {
        QFETCH(QString, typed);
        QFETCH(int, runs);
        TCards cards;
        TDialog dialog;
        auto& form = *dialog.Form;
        dialog.ChooseDrive('E');
        Click(form.rbEntireDrive);
        // The field is focused and cleared, so the typed text replaces the default "1". The check
        // at 315 confirms the raw text, e.g. "12345", is still shown before Enter.
        form.sePasses->setFocus();
        form.sePasses->clear();
        QTest::keyClicks(form.sePasses, typed);
        QCOMPARE(form.sePasses->text(), typed);
        int passes = 0;
        QString shown;
        // Records the total the shredder was given and what the field showed at that moment, so
        // both can be compared with the expected count.
        form.Shredder1.OnStartingFileOverwritePass = [&](TShredder&, const std::string&, int32_t, int32_t total) {
            passes = total;
            shown = form.sePasses->text();
        };
        // The first pass is enough to see the count.
        form.Shredder1.OnCheckForUserCancel = [](TShredder&, bool& cancel) { cancel = true; };
        // Yes answers the destroy warning; Ok answers the "Operation canceled." notice that
        // follows the cancelled first pass.
        dialog.Host.Answer({mrYes, mrOk});
        // Return goes to the field itself, so focus never leaves it. The field's shown value must
        // still be corrected before the run reads it.
        QTest::keyClick(form.sePasses, Qt::Key_Return);
        QCOMPARE(dialog.Texts().back(), std::string("Operation canceled."));
        QCOMPARE(passes, runs);
        QCOMPARE(shown, QString::number(runs));
        // After the run the field keeps the corrected count, e.g. "9999" rather than "12345".
        QCOMPARE(form.sePasses->text(), QString::number(runs));
    }

    // Each row leaves exactly one precondition unmet and fills in the rest validly, so the message
    // shows which check fired.
    void eachCheckStopsTheClick_data()
    {
        QTest::addColumn<QString>("drive");
        QTest::addColumn<QString>("area"); // "", "entire", "free"
        QTest::addColumn<bool>("unused");
        QTest::addColumn<bool>("slack");
        QTest::addColumn<QString>("passes");
        QTest::addColumn<QString>("message");
        QTest::newRow("no drive") << "" << "entire" << true << true << "1"
                                  << "Please select which drive you wish to overwrite.";
        QTest::newRow("no area") << "E" << "" << true << true << "1"
                                 << "Please specify whether you wish to destroy the entire contents of the drive "
                                    "selected, or just it's unused storage.";
        // H with free space chosen and both boxes unticked: an area is picked but no unused part
        // of it is.
        QTest::newRow("no unused area") << "H" << "free" << false << false << "1"
                                        << "Please select which unused areas of the drive you would like to "
                                           "overwrite from the checkboxes shown";
        QTest::newRow("no passes") << "E" << "entire" << true << true << "0"
                                   << "Please specify a number of passes greater than zero.";
    }

    void eachCheckStopsTheClick()
    {
        QFETCH(QString, drive);
        QFETCH(QString, area);
        QFETCH(bool, unused);
        QFETCH(bool, slack);
        QFETCH(QString, passes);
        QFETCH(QString, message);
        TCards cards;
        TDialog dialog;
        auto& form = *dialog.Form;
        // The "no drive" row skips the choice, leaving the index at -1.
        if (!drive.isEmpty())
            dialog.ChooseDrive(drive[0].toLatin1());
        if (area == "entire")
            Click(form.rbEntireDrive);
        if (area == "free")
            Click(form.rbFreeSpace);
        // setChecked and setText set the values directly, so they apply even while the boxes are
        // disabled under the entire-drive choice.
        form.ckUnusedStorage->setChecked(unused);
        form.ckFileSlack->setChecked(slack);
        form.sePasses->setText(passes);
        dialog.Host.Answer({mrOk});
        dialog.Overwrite();
        // A single error with only OK, no progress window and E: unchanged means the check stopped
        // the click before any warning or write.
        QCOMPARE(dialog.Host.Messages().size(), size_t{1});
        QCOMPARE(QString::fromStdString(dialog.Host.Messages()[0].Text), message);
        QCOMPARE(dialog.Host.Messages()[0].Type, mtError);
        QCOMPARE(dialog.Host.Messages()[0].Buttons, Buttons({mbOK}));
        QCOMPARE(dialog.Host.ProgressWindowsCreated(), 0);
        QVERIFY(cards.Untouched());
    }

    void noToTheWarningWritesNothing()
    {
        TCards cards;
        TDialog dialog;
        dialog.ChooseDrive('E');
        Click(dialog.Form->rbEntireDrive);
        // Only No is scripted: the warning is the only message, and answering No must end the
        // click there.
        dialog.Host.Answer({mrNo});
        dialog.Overwrite();
        // The warning names the drive and uses \r\n line breaks, which the comparison requires
        // exactly.
        QCOMPARE(dialog.Texts(), (std::vector<std::string>{
                                     "WARNING:\r\n\r\nThe option you have selected will DESTROY all data on the drive "
                                     "E:\r\n\r\nAre you sure you wish to proceed?"}));
        QCOMPARE(dialog.Host.Messages()[0].Type, mtWarning);
        QCOMPARE(dialog.Host.Messages()[0].Buttons, Buttons({mbYes, mbNo}));
        QCOMPARE(dialog.Host.ProgressWindowsCreated(), 0);
        QVERIFY(cards.Untouched());
    }

    // Zeros over the whole drive, byte for byte; the Overwrite and Close
    // buttons are disabled and Escape ignored while it runs, so a second
    // Overwrite starts nothing.
    void aWholeDriveErasedWithZerosAndNothingElseStarted()
    {
        TCards cards;
        TDialog dialog;
        auto& form = *dialog.Form;
        dialog.ChooseDrive('E');
        Click(form.rbEntireDrive);
        dialog.ChooseMethod(smZeros);
        form.sePasses->SetValue(2);
        bool checked = false;
        // A zero-delay single shot fires on the first event-loop pass, which happens inside the
        // running erase, because Overwrite returns only when the erase ends. checked proves the
        // lambda ran while Busy() was true.
        QTimer::singleShot(0, [&] {
            QVERIFY(form.Busy());
            QVERIFY(!form.pbOverwrite->isEnabled());
            QVERIFY(!form.pbClose->isEnabled());
            QTest::mouseClick(form.pbOverwrite, Qt::LeftButton);
            QTest::keyClick(&form, Qt::Key_Return);
            QTest::keyClick(&form, Qt::Key_Escape);
            // close() while busy must be refused; the QVERIFY after it shows the form is still up.
            form.close();
            QVERIFY(form.isVisible());
            checked = true;
        });
        dialog.Host.Answer({mrYes, mrOk});
        dialog.Overwrite();
        QVERIFY(checked);
        // Only one progress window in total, so neither the second click nor Return started
        // another erase.
        QCOMPARE(dialog.Host.ProgressWindowsCreated(), 1);
        QCOMPARE(dialog.Texts().size(), size_t{2});
        QCOMPARE(dialog.Texts()[1], std::string("Overwrite complete."));
        QCOMPARE(dialog.Host.Messages()[1].Type, mtInformation);
        const auto bytes = ReadFileBytes(cards.Card);
        QCOMPARE(bytes.size(), kCardBytes);
        // Two passes of zeros leave every one of the 4,194,304 bytes at 0, with the size
        // unchanged.
        QVERIFY(std::all_of(bytes.begin(), bytes.end(), [](uint8_t b) { return b == 0; }));
        QCOMPARE(form.Shredder1.IntMethod, smZeros);
        QCOMPARE(form.Shredder1.IntPasses, 2);
        // After the run, Busy() is false and both buttons are enabled again.
        QVERIFY(!form.Busy() && form.pbOverwrite->isEnabled() && form.pbClose->isEnabled());
        QVERIFY(form.isVisible()); // several drives can be erased in one opening
    }

    void theOutcomeCarriesTheHintOfItsArea_data()
    {
        // F: is locked by this process; G: has no file system and is tried with the free-space
        // choice.
        QTest::addColumn<char>("drive");
        QTest::addColumn<bool>("entire");
        QTest::addColumn<QString>("message");
        QTest::newRow("held by another program")
            << 'F' << true
            << "Unable to complete overwrite.\r\n\r\nPlease ensure that no files are open on this drive, or "
               "applications using it";
        QTest::newRow("no file system") << 'G' << false
                                        << "Unable to complete overwrite.\r\n\r\nPlease ensure this drive is formatted.";
    }

    void theOutcomeCarriesTheHintOfItsArea()
    {
        QFETCH(char, drive);
        QFETCH(bool, entire);
        QFETCH(QString, message);
        TCards cards;
        // The exclusive flock on F:'s image is held across the whole erase and released only after
        // Overwrite returns.
        const int holder = ::open((cards.Dir / "held.img").c_str(), O_RDONLY);
        QCOMPARE(::flock(holder, LOCK_EX), 0);
        TDialog dialog;
        dialog.ChooseDrive(drive);
        Click(entire ? dialog.Form->rbEntireDrive : dialog.Form->rbFreeSpace);
        // The entire-drive choice asks Yes to a warning first. Free space gets no warning, only
        // the outcome's OK.
        dialog.Host.Answer(entire ? std::initializer_list<int>{mrYes, mrOk} : std::initializer_list<int>{mrOk});
        dialog.Overwrite();
        ::close(holder);
        QCOMPARE(QString::fromStdString(dialog.Texts().back()), message);
        QCOMPARE(dialog.Host.Messages().back().Type, mtWarning);
        // The cause, in the system's words, goes to the message's details.
        QVERIFY2(!dialog.Host.Messages().back().Detail.empty(), "no cause given");
        // F:'s image still holds its seed 6 pattern, so the failed erase wrote nothing to it.
        QCOMPARE(ReadFileBytes(cards.Dir / "held.img"), PatternBytes(kCardBytes, 6));
    }

    // Only "File slack" checked: the slack is wiped, the free space is not
    // (no fill file is ever overwritten, one progress window only).
    void fileSlackAloneRunsOnlyTheSlack()
    {
        TCards cards;
        TDialog dialog;
        auto& form = *dialog.Form;
        dialog.ChooseDrive('H');
        Click(form.rbFreeSpace);
        // Clicking the ticked box unticks it, leaving File slack as the only area.
        Click(form.ckUnusedStorage);
        QVERIFY(!form.ckUnusedStorage->isChecked());
        int passesStarted = 0;
        // Counts the file overwrite passes started. The assertion that it stays zero shows no fill
        // file was overwritten.
        form.Shredder1.OnStartingFileOverwritePass = [&](TShredder&, const std::string&, int32_t, int32_t) {
            ++passesStarted;
        };
        dialog.Host.Answer({mrOk});
        dialog.Overwrite();
        QCOMPARE(dialog.Texts(), std::vector<std::string>{"Overwrite complete."});
        QCOMPARE(passesStarted, 0);
        QCOMPARE(dialog.Host.ProgressWindowsCreated(), 1);
        // The slack wipe leaves both files' contents as written.
        QCOMPARE(ReadFileBytes(cards.Dir / "mnt/a.txt"), PatternBytes(5000, 7));
        QCOMPARE(ReadFileBytes(cards.Dir / "mnt/sub/b.txt"), PatternBytes(9000, 8));
    }

    // On a real card: Cancel in the unused-storage progress window ends
    // the erase with "Operation canceled." and the slack is never wiped.
    void aCancelDuringUnusedStorageSkipsTheSlack()
    {
        // RootTestsUnavailable returns a reason when this run cannot use a real card; the test is
        // then skipped with that reason.
        if (const auto why = RootTestsUnavailable())
            QSKIP(why->c_str());
        erasetest::TExt4Card card(16);
        TDialog dialog;
        auto& form = *dialog.Form;
        dialog.ChooseDrive('E');
        Click(form.rbFreeSpace);
        QStringList shown;
        QTimer watch;
        // A zero-interval timer runs on every event-loop pass during the erase. It records each
        // new progress window title in order and clicks Cancel once the free-space window's Cancel
        // is enabled.
        connect(&watch, &QTimer::timeout, [&] {
            TKivProgressDialog* progress = TQtScriptedHost::ShownProgress();
            if (!progress)
                return;
            if (shown.isEmpty() || shown.back() != progress->windowTitle())
                shown << progress->windowTitle();
            if (progress->windowTitle().startsWith("Shredding free space") && progress->pbCancel->isEnabled())
                QTest::mouseClick(progress->pbCancel, Qt::LeftButton);
        });
        watch.start(0);
        dialog.Host.Answer({mrOk});
        dialog.Overwrite();
        watch.stop();
        QCOMPARE(dialog.Texts(), std::vector<std::string>{"Operation canceled."});
        // Only the free-space window ever appeared, so no slack window opened after the cancel.
        QCOMPARE(shown, QStringList{"Shredding free space on drive E:"});
        // After the cancel, no entry in the card's root may have a name beginning with "~ZARidaz".
        for (const auto& entry : std::filesystem::directory_iterator(card.Root()))
            QVERIFY2(entry.path().filename().string().rfind("~ZARidaz", 0) != 0, entry.path().c_str());
    }
};

// Runs every slot of SecureEraseTest and returns what QTest::qExec returns, zero when all pass.
int RunSecureEraseTests(int argc, char** argv)
{
    SecureEraseTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "SecureEraseTest.moc"
