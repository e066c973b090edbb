// The backup and restore dialog is how most users image a card. Its faults
// cost data or trust: a restore that starts without a Yes, an image that
// does not give back the card byte for byte, a cancel that leaves the dialog
// greyed or loses the user's choices, a ".gz" rule that compresses what the
// user meant raw. These tests drive the real dialog on virtual drives.
#include "AdvancedCopyTests.h"

#include "engine/HostMessages.h"
#include "forms/form_BackupRestore.h"
#include "imaging/BackupRestoreJob.h"
#include "platform/DriveTable.h"
#include "support/OsCard.h"
#include "support/QtScriptedHost.h"
#include "support/TestSupport.h"
#include "ui/CardsProgressDlg.h"
#include "ui/KivFilenameEdit_U.h"
#include "ui/KivProgressDlg.h"
#include "ui/QtEngineHost.h"

#include <QCheckBox>
#include <QAbstractItemView>
#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>
#include <QScreen>
#include <QPushButton>
#include <QTimer>

#include <filesystem>
#include <optional>

using namespace testsupport;

namespace {

// 8 << 20 is 8,388,608 bytes (8 MiB). This matches F:'s "size=8M", so a full image of E: fills the
// blank card exactly. The cancel test counts a partial image against this size.
constexpr size_t kCardBytes = 8 << 20;

// A small card with a real ext4 file system (E:, labelled DEMO), a blank
// card of the same size (F:) and a smaller one (G:).
struct TCards {
    // Declared first because the members below are built from it, and members are initialised in
    // declaration order.
    TTempDir Dir;
    // operator/ on TTempDir yields a std::string path here, so Card is a plain file path beside
    // the other images.
    std::string Card = Dir / "card.img";
    // It is optional so the drive variable is set in the constructor body, only after the card
    // image has been written.
    std::optional<TScopedEnv> Drives;

    TCards()
    {
        // mkfs.ext4 -d copies this tree into the new file system, so E: holds real files and ext4
        // metadata, not just zeros.
        std::filesystem::create_directories(Dir / "files/photos");
        WriteFileBytes(Dir / "files/photos/IMG_0001.JPG", PatternBytes(300000, 3));
        WriteFileBytes(Dir / "files/notes.txt", std::vector<uint8_t>(50000, 'a'));
        // The full-size zero image must exist first: mkfs.ext4 formats it in place, and the size
        // fixes the card at 8 MiB.
        WriteFileBytes(Card, std::vector<uint8_t>(kCardBytes, 0));
        // A non-zero exit, for example when mkfs.ext4 is missing or too old for -d, falls back to
        // pattern bytes. Byte-for-byte tests still work then, but the used-blocks test skips
        // itself.
        if (RunCommand("/sbin/mkfs.ext4 -q -F -L DEMO -d '" + (Dir / "files") + "' '" + Card + "' 2>&1") != 0)
            WriteFileBytes(Card, PatternBytes(kCardBytes, 9)); // still a card worth imaging
        // Drives are separated by ';' and options by ','. E: is the ext4 card labelled DEMO, F: an
        // 8M blank and G: a 2M card, too small for E:'s image.
        Drives.emplace(platform::kDrivesVariable, "E=" + Card + ",label=DEMO;F=" + (Dir / "blank.img") +
                                                      ",size=8M;G=" + (Dir / "small.img") + ",size=2M");
    }
};

// Host is declared before Form, so it is built first and destroyed after the form. Tests queue
// replies with Host.Answer and read what the dialog showed through Host.Messages.
struct TDialog {
    TQtScriptedHost Host;
    std::unique_ptr<TfrmBackupRestore> Form;

    explicit TDialog(bool restore)
    {
        // The form has no parent. RestoreMode is set before show(), the order every test here
        // builds the dialog in.
        Form = std::make_unique<TfrmBackupRestore>(nullptr);
        Form->RestoreMode = restore;
        Form->show();
    }

    // Items start with their letter, as in "E: [8 MB] DEMO". The loop does not stop at a match, so
    // the last matching item wins. With "E:" and "E:+" both listed, 'E' would pick "E:+". An
    // absent letter leaves the current index unchanged, -1 on a new dialog.
    void ChooseDrive(char letter)
    {
        for (int i = 0; i < Form->cbDrive->count(); ++i)
            if (Form->cbDrive->itemText(i).startsWith(QChar(letter)))
                Form->cbDrive->setCurrentIndex(i);
    }

    void TypeFile(const std::string& name)
    {
        // The field is cleared first and the name is then typed key by key. The edit therefore
        // sees user input, which runs the ".gz" rules that react to the name.
        Form->KivFilenameEdit1->edFilename->clear();
        QTest::keyClicks(Form->KivFilenameEdit1->edFilename, QString::fromStdString(name));
    }

    // What the user's pick in the level list does (a pick, unlike a choice
    // made in code, runs the change handler).
    void PickLevel(const char* name)
    {
        // findText gives -1 for an unknown name, and setCurrentIndex(-1) clears the choice.
        const int index = Form->cbCompressionLevel->findText(name);
        Form->cbCompressionLevel->setCurrentIndex(index);
        // In Qt, setCurrentIndex does not emit activated, which fires only on user interaction, so
        // the helper emits it itself.
        emit Form->cbCompressionLevel->activated(index);
    }

    // Every test checks results straight after this call, so the whole job, with its questions and
    // messages, runs within the click.
    void Go() { QTest::mouseClick(Form->pbGo, Qt::LeftButton); }

    // The texts come back in the order the host recorded them, so tests can index the question
    // first and the outcome last.
    std::vector<std::string> Texts() const
    {
        std::vector<std::string> texts;
        for (const auto& message : Host.Messages())
            texts.push_back(message.Text);
        return texts;
    }

    // This is true only once every busy sign is cleared: the form not busy, no progress window
    // shown, Go and the drive list enabled, and the host's busy depth back at zero. Tests use it
    // to prove that a failed or cancelled job leaves nothing greyed.
    bool Idle() const
    {
        return !Form->Busy() && !TQtScriptedHost::ShownProgress() && Form->pbGo->isEnabled() && Form->cbDrive->isEnabled() &&
               Host.BusyDepth() == 0;
    }
};

} // namespace

// QtTest runs each private slot as one test, in declaration order. A slot ending in _data supplies
// the rows of the slot with the same name.
class BackupRestoreTest : public QObject {
    Q_OBJECT
private slots:
    void wholeCardComesAfterItsVolumesAndBacksUpTheDisk()
    {
        // RootTestsUnavailable returns a reason when these tests cannot run, and the test skips
        // with that reason.
        if (const auto why = RootTestsUnavailable())
            QSKIP(why->c_str());
        TTempDir dir;
        TOsCard card(dir.Path(), {});
        // The drive table is built from the OS card with E as its first letter, so its volumes
        // come out as E: and F:, and the whole card as E:+.
        const TScopedEnv drives(platform::kDrivesVariable, card.Drives('E'));
        // The two volumes come first, then the whole-card item with the "+" suffix. Both modes
        // must list all three in this order.
        const QStringList items{"E: [16 MB] BOOT", "F: [79 MB] rootfs", "E:+ [96 MB] whole card (2 partitions)"};
        for (bool restore : {true, false}) {
            TDialog dialog(restore);
            QStringList shown;
            for (int i = 0; i < dialog.Form->cbDrive->count(); ++i)
                shown << dialog.Form->cbDrive->itemText(i);
            QCOMPARE(shown, items);
        }
        TDialog backup(false);
        // Index 2 is the whole card. It is set directly rather than by letter, because both "E:"
        // and "E:+" start with E.
        backup.Form->cbDrive->setCurrentIndex(2);
        const std::string image = dir / "whole.img";
        backup.TypeFile(image);
        // Yes answers the confirmation and Ok the success message, so exactly two messages are
        // expected.
        backup.Host.Answer({mrYes, mrOk});
        backup.Go();
        QCOMPARE(backup.Texts().size(), size_t(2));
        QVERIFY(backup.Texts()[0].find("the whole card E:+") != std::string::npos);
        QCOMPARE(backup.Texts()[1], std::string("Backup completed successfully."));
        // The image must equal the whole device, partition table included, not just one volume.
        QVERIFY(ReadFileBytes(image) == ReadFileBytes(card.Device()));

        // Shrinking is for the whole card: asked of a volume, it says which item to choose.
        TDialog volume(false);
        // Index 0 is the BOOT volume, a single partition.
        volume.Form->cbDrive->setCurrentIndex(0);
        volume.TypeFile(dir / "volume.img");
        volume.Form->ckShrink->setChecked(true);
        // Only one Ok is queued, because the shrink refusal comes before any confirmation
        // question.
        volume.Host.Answer({mrOk});
        volume.Go();
        QCOMPARE(volume.Texts().size(), size_t(1));
        // rfind with position 0 matches only at the start, so this is a starts-with test.
        QVERIFY(volume.Texts()[0].rfind("Shrink to contents needs the whole card: choose E:+", 0) == 0);
        // The refusal must come before the output file is created.
        QVERIFY(!FileExists(dir / "volume.img"));
        QVERIFY(volume.Form->isVisible());
    }

    void eachModeShowsItsTexts()
    {
        TCards cards;
        for (bool restore : {false, true}) {
            TDialog dialog(restore);
            auto& form = *dialog.Form;
            QCOMPARE(form.windowTitle(), restore ? QStringLiteral("Restore") : QStringLiteral("Backup"));
            QCOMPARE(form.pbGo->text(), "&" + form.windowTitle());
            // The three drives are the E:, F: and G: of TCards. None is preselected, so a Go
            // without a choice is caught.
            QCOMPARE(form.cbDrive->count(), 3);
            QCOMPARE(form.cbDrive->itemText(0), QStringLiteral("E: [8 MB] DEMO"));
            QCOMPARE(form.cbDrive->currentIndex(), -1);
            // Thirteen compression levels are listed, and a new dialog starts at clNone, writing
            // raw.
            QCOMPARE(form.cbCompressionLevel->count(), 13);
            QCOMPARE(form.GetSelectedCompressionLevel(), clNone);
            QVERIFY(!form.ckDecompress->isChecked());
            QCOMPARE(form.ckDecompress->isHidden(), !restore);
            QCOMPARE(form.ckVerify->isHidden(), !restore);
            QCOMPARE(form.ckVerify->text(), QStringLiteral("&Verify after writing"));
            // In restore mode Verify starts ticked; in backup mode it is hidden, so its state
            // there is not checked.
            QVERIFY(!restore || form.ckVerify->isChecked());
            QCOMPARE(form.cbCompressionLevel->isHidden(), restore);
            // Backup mode only, off, and below the image's controls.
            QCOMPARE(form.pnlUsedBlocks->isHidden(), restore);
            QVERIFY(!form.ckUsedBlocksOnly->isChecked());
            QCOMPARE(form.ckUsedBlocksOnly->text(), QStringLiteral("Only &used blocks"));
            // The used-blocks panel must sit between the file panel and the buttons. Restore mode
            // hides it, so the check is skipped there.
            QVERIFY(restore || form.pnlUsedBlocks->y() >= form.pnlFile->geometry().bottom());
            QVERIFY(restore || form.pnlUsedBlocks->geometry().bottom() < form.pnlButtons->y());
            // The panel asked first is on top.
            QCOMPARE(form.pnlFile->y() < form.pnlDrive->y(), restore);
            QCOMPARE(form.KivFilenameEdit1->FilenameEditType, restore ? fetOpen : fetSave);
            QCOMPARE(form.KivFilenameEdit1->FilterIndex, restore ? 1 : 2);
            QCOMPARE(form.KivFilenameEdit1->DefaultExt, std::string("img"));

            // The drive list's items are 16 pixels high.
            form.cbDrive->showPopup();
            QCOMPARE(form.cbDrive->view()->visualRect(form.cbDrive->model()->index(0, 0)).height(), 16);
            form.cbDrive->hidePopup();

            // The field asked first has the focus, and Tab goes through the
            // panels from top to bottom, then the buttons.
            form.activateWindow();
            // Keyboard focus and Tab only work in the active window, so the test waits for
            // activation before pressing keys.
            QVERIFY(QTest::qWaitForWindowActive(&form));
            QStringList order;
            // There are 7 stops in restore mode and 8 in backup mode, one per expected name. Each
            // press records the focused widget and then tabs on.
            for (int press = 0; press < (restore ? 7 : 8); ++press) {
                order << QApplication::focusWidget()->objectName();
                QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            }
            const QStringList expected =
                restore ? QStringList{"edFilename", "pbBrowse", "ckDecompress", "ckVerify", "cbDrive", "pbGo", "pbCancel"}
                        : QStringList{"cbDrive", "edFilename", "pbBrowse", "cbCompressionLevel", "ckUsedBlocksOnly", "ckShrink",
                                      "pbGo", "pbCancel"};
            QCOMPARE(order, expected);
        }
    }

    void rawAndGzipBackupsRestoreTheCardByteForByte()
    {
        for (bool compressed : {false, true}) {
            // Fresh cards are made on each pass, so F: starts blank for the second restore too.
            TCards cards;
            const std::string image = cards.Dir / "backup.img";
            {
                TDialog backup(false);
                backup.ChooseDrive('E');
                backup.TypeFile(image);
                if (compressed)
                    backup.PickLevel("Default");
                // Picking a level appends ".gz" to the typed name, so the compressed pass writes
                // backup.img.gz.
                QCOMPARE(backup.Form->KivFilenameEdit1->Filename(), compressed ? image + ".gz" : image);
                backup.Host.Answer({mrYes, mrOk});
                backup.Go();
                const std::string written = compressed ? image + ".gz" : image;
                // The expected question is built by the same text function the dialog uses,
                // unwrapped to match the recorded text.
                QCOMPARE(backup.Texts(), (std::vector<std::string>{
                                             UnwrapMessageText(BackupRestoreConfirmationText(false, 'E', written)),
                                             "Backup completed successfully."}));
                QCOMPARE(backup.Host.Messages()[1].Type, mtInformation);
                // Success accepts and hides the dialog, unlike failures, which leave it open.
                QCOMPARE(backup.Form->result(), int(QDialog::Accepted));
                QVERIFY(!backup.Form->isVisible());
                QVERIFY(backup.Idle());
                // The engine's progress window and event processing came from the host.
                QCOMPARE(backup.Host.ProgressWindowsCreated(), 1);
                QVERIFY(backup.Host.ProcessEventsCalls() > 0);
            }
            const std::string written = compressed ? image + ".gz" : image;
            if (compressed)
                QCOMPARE(RunCommand("gzip -t '" + written + "'"), 0);
            else
                QCOMPARE(ReadFileBytes(written), ReadFileBytes(cards.Card));

            TDialog restore(true);
            restore.TypeFile(written);
            // The typed ".gz" name alone ticks Decompress in restore mode.
            QCOMPARE(restore.Form->ckDecompress->isChecked(), compressed);
            restore.ChooseDrive('F');
            restore.Host.Answer({mrYes, mrOk});
            restore.Go();
            QCOMPARE(restore.Texts().back(), std::string("Restore completed successfully."));
            // blank.img is 8 MiB like the card, so a byte-for-byte restore makes the two files
            // identical.
            QCOMPARE(ReadFileBytes(cards.Dir / "blank.img"), ReadFileBytes(cards.Card));
        }
    }

    // Ticked, the backup reads only the blocks the card's ext4 uses: the
    // image has the card's bytes and length, its free space a hole.
    void usedBlocksOnlyMakesASparseImageOfTheSameBytes()
    {
        TCards cards;
        // e2fsck -n only reads. It fails on the pattern-byte fallback card, which has no ext4 to
        // take used blocks from.
        if (RunCommand("e2fsck -fn '" + cards.Card + "' >/dev/null 2>&1") != 0)
            QSKIP("mkfs.ext4 is not available here");
        const std::string image = cards.Dir / "used.img";
        TDialog backup(false);
        backup.ChooseDrive('E');
        backup.TypeFile(image);
        backup.Form->ckUsedBlocksOnly->setChecked(true);
        backup.Host.Answer({mrYes, mrOk});
        backup.Go();
        QCOMPARE(backup.Texts().back(), std::string("Backup completed successfully."));
        QCOMPARE(backup.Host.Messages().back().Detail, std::string());
        // The free space reads back as zeros, and the card's own free space was zero-filled, so
        // the bytes still match.
        QCOMPARE(ReadFileBytes(image), ReadFileBytes(cards.Card));
        std::string blocks;
        // stat's %b counts allocated blocks of 512 bytes.
        RunCommand("stat -c %b '" + image + "'", &blocks);
        // The image must take under 4,194,304 bytes on disk. For example, a stat of 2048 blocks is
        // 1,048,576 bytes, which passes; a fully written image of 16384 blocks fails.
        QVERIFY2(std::stoll(blocks) * 512 < static_cast<long long>(kCardBytes) / 2, blocks.c_str());
    }

    void bothChecksReportAtOnceAndNothingStarts()
    {
        TCards cards;
        for (bool restore : {false, true}) {
            TDialog dialog(restore);
            // Nothing is chosen, so both checks fail. Two Oks are queued because both errors must
            // be reported from a single click.
            dialog.Host.Answer({mrOk, mrOk});
            dialog.Go();
            QCOMPARE(dialog.Texts(), restore ? (std::vector<std::string>{"Please specify drive to restore.",
                                                                         "Please specify which backup to restore."})
                                             : (std::vector<std::string>{"Please specify which drive is to be backed up.",
                                                                         "Please specify where to store the backup."}));
            // Only the first message's type is checked; the dialog stays open for the user to fix
            // both fields.
            QCOMPARE(dialog.Host.Messages()[0].Type, mtError);
            QVERIFY(dialog.Form->isVisible());
        }
    }

    void noAtTheQuestionWritesNothing()
    {
        TCards cards;
        TDialog backup(false);
        backup.ChooseDrive('E');
        backup.TypeFile(cards.Dir / "never.img");
        backup.Host.Answer({mrNo});
        backup.Go();
        // The output file is not even created when the answer is No.
        QVERIFY(!FileExists(cards.Dir / "never.img"));
        QVERIFY(backup.Form->isVisible() && backup.Idle());

        // The blank drive is snapshotted before the attempt so any write onto F: would show in the
        // comparison.
        const auto blank = ReadFileBytes(cards.Dir / "blank.img");
        TDialog restore(true);
        restore.TypeFile(cards.Card);
        restore.ChooseDrive('F');
        restore.Host.Answer({mrNo});
        restore.Go();
        // The confirmation is the only message: after No, nothing else is reported.
        QCOMPARE(restore.Texts(), (std::vector<std::string>{UnwrapMessageText(
                                      BackupRestoreConfirmationText(true, 'F', cards.Card))}));
        QCOMPARE(ReadFileBytes(cards.Dir / "blank.img"), blank);
    }

    // With the desktop's own message box, Enter at the question answers No.
    void enterAtTheQuestionWritesNothing()
    {
        TCards cards;
        for (bool restore : {false, true}) {
            TDialog dialog(restore);
            const auto blank = ReadFileBytes(cards.Dir / "blank.img");
            TQtEngineHost desktop;
            // For this scope the real desktop host replaces the scripted one, so genuine
            // QMessageBoxes appear and TKeyboardUser answers them.
            TScopedHost real(desktop);
            dialog.TypeFile(restore ? cards.Card : cards.Dir / "never.img");
            dialog.ChooseDrive(restore ? 'F' : 'E');
            // One Return is queued; any further box would get Escape, so a second question fails
            // the test instead of hanging it.
            TKeyboardUser user({Qt::Key_Return});
            dialog.Go();
            QCOMPARE(user.Seen.size(), 1);
            QVERIFY(user.Seen[0].startsWith("Are you sure"));
            QVERIFY(dialog.Form->isVisible() && dialog.Idle());
            QVERIFY(!FileExists(cards.Dir / "never.img"));
            QVERIFY(ReadFileBytes(cards.Dir / "blank.img") == blank);
        }
    }

    void cancelInTheProgressDialogKeepsTheDialogAndItsChoices()
    {
        TCards cards;
        TDialog backup(false);
        backup.ChooseDrive('E');
        backup.TypeFile(cards.Dir / "part.img");
        backup.Host.Answer({mrYes, mrOk});
        // Press the progress dialog's Cancel once the first block is written.
        bool pressed = false;
        // With interval 0 the timer fires whenever events are processed, which the host does
        // during the copy, so the press lands mid-job.
        QTimer presser;
        QObject::connect(&presser, &QTimer::timeout, [&] {
            TKivProgressDialog* progress = TQtScriptedHost::ShownProgress();
            // The click waits until the progress reaches 1 << 20, which is 1,048,576 bytes, and
            // happens only once.
            if (pressed || !progress || progress->Position64() < (1 << 20))
                return;
            QVERIFY(progress->isVisible());
            // While the job runs, the dialog's own buttons are disabled.
            QVERIFY(!backup.Form->pbGo->isEnabled() && !backup.Form->pbCancel->isEnabled());
            QTest::mouseClick(progress->pbCancel, Qt::LeftButton);
            pressed = true;
        });
        presser.start(0);
        backup.Go();
        presser.stop();
        QVERIFY(pressed);
        QCOMPARE(backup.Texts().back(), std::string("User cancelled operation."));
        QCOMPARE(backup.Host.Messages().back().Type, mtError);
        const size_t written = ReadFileBytes(cards.Dir / "part.img").size();
        // The partial image keeps what was written: at least 1 MiB and less than the card's 8 MiB.
        QVERIFY(written >= (1u << 20) && written < kCardBytes);
        QVERIFY(backup.Form->isVisible());
        QVERIFY(backup.Idle());
        // The chosen drive and the file name survive the cancel, so the user can retry at once.
        QCOMPARE(backup.Form->cbDrive->currentText().left(2), QStringLiteral("E:"));
        QCOMPARE(backup.Form->KivFilenameEdit1->Filename(), cards.Dir / "part.img");
    }

    void imageLargerThanTheDriveFailsAfterWhatFits()
    {
        TCards cards;
        TDialog restore(true);
        restore.TypeFile(cards.Card);
        // The 8 MiB card image goes onto the 2M G:, so the write must run out of room.
        restore.ChooseDrive('G');
        restore.Host.Answer({mrYes, mrOk});
        restore.Go();
        QCOMPARE(restore.Texts().back(), std::string("Unable to write data to output"));
        const auto small = ReadFileBytes(cards.Dir / "small.img");
        const auto card = ReadFileBytes(cards.Card);
        // G: holds exactly the image's prefix of G:'s own length, so everything that fitted was
        // written.
        QCOMPARE(small, std::vector<uint8_t>(card.begin(), card.begin() + small.size()));
        QVERIFY(restore.Form->isVisible() && restore.Idle());
    }

    void restoreFromAMissingFileCannotOpenTheSource()
    {
        TCards cards;
        TDialog restore(true);
        restore.TypeFile(cards.Dir / "missing.img");
        restore.ChooseDrive('F');
        restore.Host.Answer({mrYes, mrOk});
        restore.Go();
        QCOMPARE(restore.Texts().back(), std::string("Can't open source"));
        // The cause goes beside the message, as the box's details.
        QCOMPARE(restore.Host.Messages().back().Detail, cards.Dir / "missing.img" + ": No such file or directory");
    }

    void levelAndGzEndingFollowEachOther()
    {
        TCards cards;
        TDialog backup(false);
        auto& form = *backup.Form;
        // A bare relative name is enough here; nothing is written.
        backup.TypeFile("card.img");
        // Max appends ".gz" and switches the save filter to gzip: DefaultExt "gz" and FilterIndex
        // 3.
        backup.PickLevel("Max");
        QCOMPARE(form.KivFilenameEdit1->Filename(), std::string("card.img.gz"));
        QCOMPARE(form.KivFilenameEdit1->DefaultExt, std::string("gz"));
        QCOMPARE(form.KivFilenameEdit1->FilterIndex, 3);
        // None strips the ".gz" again and restores the raw filter, index 2.
        backup.PickLevel("None");
        QCOMPARE(form.KivFilenameEdit1->Filename(), std::string("card.img"));
        QCOMPARE(form.KivFilenameEdit1->FilterIndex, 2);
        // A typed ".gz" switches None to Default; another name switches back.
        backup.TypeFile("x.gz");
        QCOMPARE(form.GetSelectedCompressionLevel(), clDefault);
        // The match is case-sensitive: "x.GZ" is not taken as gzip, so the level returns to None.
        backup.TypeFile("x.GZ");
        QCOMPARE(form.GetSelectedCompressionLevel(), clNone);

        TDialog restore(true);
        restore.TypeFile("image.GZ");
        QVERIFY(!restore.Form->ckDecompress->isChecked());
        restore.TypeFile("image.gz");
        QVERIFY(restore.Form->ckDecompress->isChecked());
        QCOMPARE(restore.Form->GetSelectedCompressionLevel(), clDefault);
        // Unticking Decompress sets the level back to None but leaves the ".gz" name as typed.
        ClickIndicator(restore.Form->ckDecompress);
        QCOMPARE(restore.Form->GetSelectedCompressionLevel(), clNone);
        QCOMPARE(restore.Form->KivFilenameEdit1->Filename(), std::string("image.gz"));
    }

    // An image whose content is compressed is never written compressed
    // unasked: Yes (the default) decompresses, No writes it as it is,
    // Cancel stops before the drive is touched.
    void compressedContentAsksFirst_data()
    {
        // Each row gives the compression command, the format name the question shows, and the
        // answer to that question.
        QTest::addColumn<QString>("tool");
        QTest::addColumn<QString>("format");
        QTest::addColumn<int>("answer");
        QTest::newRow("xz, Yes") << "xz -c" << "xz" << int(mrYes);
        QTest::newRow("zstd, No") << "zstd -q -c" << "zstd" << int(mrNo);
        QTest::newRow("bzip2, Cancel") << "bzip2 -c" << "bzip2" << int(mrCancel);
        QTest::newRow("gzip, Yes") << "gzip -c" << "gzip" << int(mrYes);
    }

    void compressedContentAsksFirst()
    {
        QFETCH(QString, tool);
        QFETCH(QString, format);
        QFETCH(int, answer);
        TCards cards;
        const auto card = ReadFileBytes(cards.Card);
        const std::string image = cards.Dir / "download.img";
        // The compressed data gets a plain ".img" name, so only the content can reveal the
        // compression.
        QCOMPARE(RunCommand(tool.toStdString() + " '" + cards.Card + "' > '" + image + "'"), 0);
        const auto compressed = ReadFileBytes(image);
        TDialog restore(true);
        restore.TypeFile(image);
        restore.ChooseDrive('F');
        QVERIFY(!restore.Form->ckDecompress->isChecked());
        // Three answers are queued: the compression question, the Yes to the restore question, and
        // the Ok to the success message. Cancel uses only the first.
        restore.Host.Answer({answer, mrYes, mrOk});
        restore.Go();

        const std::string question = "This image is compressed (" + format.toStdString() + "). Decompress it while restoring?";
        const auto& first = restore.Host.Messages().front();
        QCOMPARE(first.Text, question);
        // The question offers Yes, No and Cancel, with Yes as the default.
        QCOMPARE(first.Buttons, Buttons({mbYes, mbNo, mbCancel}));
        QCOMPARE(first.DefaultButton, int(mbYes));
        if (answer == mrCancel) {
            QCOMPARE(restore.Texts().size(), size_t(1));
            // The virtual drive's backing file does not exist until something writes it, so its
            // absence proves nothing touched F:.
            QVERIFY(!FileExists(cards.Dir / "blank.img"));
            QVERIFY(restore.Form->isVisible() && restore.Idle());
            return;
        }
        QCOMPARE(restore.Texts().back(), std::string("Restore completed successfully."));
        // Yes ticks Decompress, so the dialog shows what was chosen.
        QCOMPARE(restore.Form->ckDecompress->isChecked(), answer == mrYes);
        const auto volume = ReadFileBytes(cards.Dir / "blank.img");
        // With Yes, F: must start with the card's 8 MiB; with No, with the compressed file's bytes
        // unchanged.
        const auto& expected = answer == mrYes ? card : compressed;
        QCOMPARE(std::vector<uint8_t>(volume.begin(), volume.begin() + expected.size()), expected);
    }

    // With the desktop's own message box, Enter at that question decompresses.
    void enterAtTheCompressedContentQuestionDecompresses()
    {
        TCards cards;
        const std::string image = cards.Dir / "card.bin";
        // The zstd data is saved under a ".bin" name, so only its content triggers the question.
        QCOMPARE(RunCommand("zstd -q -c '" + cards.Card + "' > '" + image + "'"), 0);
        TDialog restore(true);
        TQtEngineHost desktop;
        TScopedHost real(desktop);
        restore.TypeFile(image);
        restore.ChooseDrive('F');
        // Return takes the question's default Yes. The restore question needs a click on Yes,
        // because Return there answers No. The last Return closes the success box.
        TKeyboardUser user({Qt::Key_Return, TKeyboardUser::kClickYes, Qt::Key_Return});
        restore.Go();
        QCOMPARE(user.Seen.size(), 3);
        QVERIFY(user.Seen[0].startsWith("This image is compressed (zstd)."));
        QVERIFY(user.Seen[1].startsWith("Are you sure"));
        QCOMPARE(user.Seen[2], QStringLiteral("Restore completed successfully."));
        QCOMPARE(ReadFileBytes(cards.Dir / "blank.img"), ReadFileBytes(cards.Card));
    }

    // The drive keeps only its first 2 MiB: verification catches it, and
    // the dialog stays open; unticked, the restore reports success.
    void verifyAfterWritingCatchesACardThatDropsWrites()
    {
        TCards cards;
        // Inside this scope F: claims 8M but keeps only its first 2M; beyond that it reads back
        // zeros.
        TScopedEnv counterfeit(platform::kDrivesVariable, "F=" + (cards.Dir / "fake.img") + ",size=8M,real=2M,fake=zeros");
        // The 5 MiB pattern spans 5,242,880 bytes, so 3 MiB of it falls past the real capacity.
        const auto card = PatternBytes(5 << 20, 6);
        WriteFileBytes(cards.Dir / "photos.img", card);
        // Verification compares against the zeros the fake card returns. Zero bytes in the image
        // match, so the first mismatch is the first non-zero byte at or after offset 2,097,152.
        size_t firstLost = 2 << 20;
        while (card[firstLost] == 0)
            ++firstLost;
        for (bool verify : {true, false}) {
            TDialog restore(true);
            restore.TypeFile(cards.Dir / "photos.img");
            restore.ChooseDrive('F');
            // Clicking the indicator unticks Verify for the second pass, the way a user would.
            if (!verify)
                ClickIndicator(restore.Form->ckVerify);
            QCOMPARE(restore.Form->ckVerify->isChecked(), verify);
            restore.Host.Answer({mrYes, mrOk});
            restore.Go();
            if (verify) {
                QCOMPARE(restore.Texts().back(), "Verification failed at byte " + std::to_string(firstLost));
                QCOMPARE(restore.Host.Messages().back().Type, mtError);
                // The next step: find out what the card really holds.
                QVERIFY(restore.Host.Messages().back().Detail.ends_with(
                    "the card may not hold what it claims: Verify tells its real capacity"));
                QVERIFY(restore.Form->isVisible() && restore.Idle());
                // The copy's window, then verification's own.
                QCOMPARE(restore.Host.ProgressWindowsCreated(), 2);
            } else {
                QCOMPARE(restore.Texts().back(), std::string("Restore completed successfully."));
                // Without verification only the copy's window is made, and the dropped writes go
                // unnoticed.
                QCOMPARE(restore.Host.ProgressWindowsCreated(), 1);
            }
        }
    }

    // An image cut one byte into its next member fails as cut; bytes after
    // the data that are no member are ignored, and the success says how many.
    void bytesAfterTheImageAreToldOrFailIt()
    {
        TCards cards;
        const std::string image = cards.Dir / "card.img.gz";
        QCOMPARE(RunCommand("gzip -c '" + cards.Card + "' > '" + image + "'"), 0);
        const auto gz = ReadFileBytes(image);
        // 0x1F is the first byte of a gzip member header, so the one-byte tail looks like a member
        // cut short. "junk" starts no member.
        for (const std::vector<uint8_t>& tail : {std::vector<uint8_t>{0x1F}, std::vector<uint8_t>{'j', 'u', 'n', 'k'}}) {
            auto withTail = gz;
            withTail.insert(withTail.end(), tail.begin(), tail.end());
            WriteFileBytes(image, withTail);
            TDialog restore(true);
            restore.TypeFile(image);
            restore.ChooseDrive('F');
            restore.Host.Answer({mrYes, mrOk});
            restore.Go();
            if (tail.size() == 1) {
                // The cut member fails the restore, and the dialog stays open and idle.
                QCOMPARE(restore.Texts().back(), std::string("Stream error"));
                QVERIFY(restore.Form->isVisible() && restore.Idle());
                continue;
            }
            QCOMPARE(restore.Texts().back(), std::string("Restore completed successfully."));
            // The four ignored bytes are counted in the success message's details.
            QCOMPARE(restore.Host.Messages().back().Detail, std::string("4 bytes after the end of the gzip data were ignored."));
            QCOMPARE(ReadFileBytes(cards.Dir / "blank.img"), ReadFileBytes(cards.Card));
        }
    }

    void uncheckedDecompressRestoresTheCompressedBytesUnchanged()
    {
        TCards cards;
        // Pattern bytes are not gzip data, yet the ".gz" name alone would tick Decompress.
        const auto gz = PatternBytes(100000, 5);
        WriteFileBytes(cards.Dir / "raw.gz", gz);
        TDialog restore(true);
        restore.TypeFile(cards.Dir / "raw.gz");
        // The tick set by typing the name is cleared by a click, so the bytes are written as they
        // are.
        ClickIndicator(restore.Form->ckDecompress);
        QVERIFY(!restore.Form->ckDecompress->isChecked());
        restore.ChooseDrive('F');
        restore.Host.Answer({mrYes, mrOk});
        restore.Go();
        QCOMPARE(restore.Texts().back(), std::string("Restore completed successfully."));
        const auto volume = ReadFileBytes(cards.Dir / "blank.img");
        // Only the prefix is compared: F: is 8M, and the file fills just its first 100000 bytes.
        QCOMPARE(std::vector<uint8_t>(volume.begin(), volume.begin() + gz.size()), gz);
    }

    // Ticked drives get the same image at once: the list offers every drive
    // but cbDrive's and keeps its ticks when cbDrive changes, one question
    // names them all, the progress window has a bar per drive, and the
    // outcome window a line per drive. Nothing ticked: the single restore.
    void tickedDrivesAreRestoredTogether()
    {
        TCards cards;
        const std::vector<uint8_t> data = PatternBytes(1500000, 31);
        WriteFileBytes(cards.Dir / "image.bin", data);
        const std::string image = cards.Dir / "image.img.gz";
        QCOMPARE(RunCommand("gzip -c '" + (cards.Dir / "image.bin") + "' > '" + image + "'"), 0);
        TDialog restore(true);
        auto& form = *restore.Form;
        // Lists each offered drive by its letter, with "+" added when its box is ticked.
        const auto offered = [&] {
            QStringList items;
            for (int i = 0; i < form.lbMoreDrives->count(); ++i)
                items << form.lbMoreDrives->item(i)->text().left(2) +
                             (form.lbMoreDrives->item(i)->checkState() == Qt::Checked ? "+" : "");
            return items;
        };
        QVERIFY(form.pnlMoreDrives->isVisible());
        // With no drive chosen yet, every drive is offered.
        QCOMPARE(offered(), (QStringList{"E:", "F:", "G:"}));
        restore.ChooseDrive('F');
        // The drive chosen in cbDrive is left out of the list.
        QCOMPARE(offered(), (QStringList{"E:", "G:"}));
        // Index 1 is G:, since F: is no longer in the list.
        form.lbMoreDrives->item(1)->setCheckState(Qt::Checked);
        restore.ChooseDrive('E');
        // Switching to E: brings F: back unticked, and G: keeps its tick.
        QCOMPARE(offered(), (QStringList{"F:", "G:+"}));
        // Index 0 is now F:, so F: and G: are both ticked, together with E: from cbDrive.
        form.lbMoreDrives->item(0)->setCheckState(Qt::Checked);
        restore.TypeFile(image);
        // Screenshots are saved only when DW_SCREENSHOTS names a folder.
        if (const char* shots = std::getenv("DW_SCREENSHOTS"))
            form.grab().save(QString(shots) + "/restore-dialog-cards.png");

        // A bar per drive while they are written.
        size_t bars = 0;
        QTimer watcher;
        // Records the largest number of bars seen in any visible cards progress window during the
        // job.
        QObject::connect(&watcher, &QTimer::timeout, [&] {
            for (QWidget* widget : QApplication::topLevelWidgets())
                if (auto* window = qobject_cast<TCardsProgressDialog*>(widget); window && window->isVisible()) {
                    bars = std::max(bars, window->pgbCards.size());
                    if (const char* shots = std::getenv("DW_SCREENSHOTS")) {
                        window->grab().save(QString(shots) + "/restore-cards-progress.png");
                        QGuiApplication::primaryScreen()->grabWindow(0).save(QString(shots) + "/restore-cards-screen.png");
                    }
                }
        });
        watcher.start(0);
        restore.Host.Answer({mrYes, mrOk});
        restore.Go();
        watcher.stop();

        QCOMPARE(restore.Texts().front(),
                 UnwrapMessageText(MultiRestoreConfirmationText({'E', 'F', 'G'}, image)));
        QCOMPARE(restore.Texts().back(), std::string("Restore completed successfully."));
        QCOMPARE(bars, size_t(3));
        // The outcome comes as one file list, with a line per drive.
        QCOMPARE(restore.Host.FileLists().size(), size_t(1));
        const auto& outcome = restore.Host.FileLists().front();
        QCOMPARE(outcome.Title, std::string("Restore onto 3 drives"));
        QCOMPARE(outcome.Files.size(), size_t(3));
        // Each line gives the letter, the backing file and 1,500,000 bytes, written and verified.
        const std::string written = ": restored, " + std::to_string(data.size()) + " bytes written and verified";
        QCOMPARE(outcome.Files[0], "E: (" + cards.Card + ")" + written);
        QCOMPARE(outcome.Files[1], "F: (" + (cards.Dir / "blank.img") + ")" + written);
        QCOMPARE(outcome.Files[2], "G: (" + (cards.Dir / "small.img") + ")" + written);
        for (const char* card : {"card.img", "blank.img", "small.img"}) {
            const auto volume = ReadFileBytes(cards.Dir / card);
            // Even the 2M G: holds the 1,500,000 bytes, so all three drives carry the full data.
            QCOMPARE(std::vector<uint8_t>(volume.begin(), volume.begin() + static_cast<long>(data.size())), data);
        }
        // A successful multi-drive restore closes the dialog, like the single restore.
        QVERIFY(!form.isVisible());
    }
};

// Called from the shared test binary. It returns qExec's result, which is zero only when every
// test passes.
int RunBackupRestoreTests(int argc, char** argv)
{
    BackupRestoreTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "BackupRestoreTest.moc"
