// The advanced copy dialog writes wherever the user points it, so its faults
// cost data: a copy that starts without both questions answered Yes, a
// check skipped, an option not reaching the engine, a cancel that leaves the
// dialog busy or greyed, an error swallowed instead of shown. These tests
// drive the real dialog on virtual drives and compare the bytes written.
#include "AdvancedCopyTests.h"

#include "engine/HostMessages.h"
#include "forms/form_AdvancedCopy.h"
#include "forms/frame_Location.h"
#include "imaging/CopyJob.h"
#include "support/QtScriptedHost.h"
#include "support/TestSupport.h"
#include "ui/DriveComboBox.h"
#include "ui/KivFilenameEdit_U.h"
#include "ui/QtEngineHost.h"
#include "ui/Spin64.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QTest>
#include <QTimer>

#include <optional>

using namespace testsupport;

namespace {

// 4 MiB (4 << 20 = 4194304 bytes). This matches size=4M in the drive variable, and it is the
// progress count a whole-card copy must end on.
constexpr size_t kCardBytes = 4 << 20;

// What a user does in a location frame; the choice is "", "drive:e", "device:TEXT"
// or "file:PATH".
void Choose(Tfme_Location* frame, const std::string& choice)
{
    // An empty choice leaves the frame with no kind picked, so the dialog's "Please specify…"
    // checks are reached.
    if (choice.empty())
        return;
    // The value is everything after the first colon. "file:" gives an empty value, so the filename
    // editor is cleared and left blank. "device:\\.\E:" keeps its later colon and gives "\\.\E:".
    const std::string value = choice.substr(choice.find(':') + 1);
    // rfind with position 0 is a starts-with test on the prefix.
    if (choice.rfind("drive:", 0) == 0) {
        ClickIndicator(frame->rbDrive);
        // Only the first character of the value is typed into the drive box, as a user would:
        // "drive:e" sends the key 'e' to select drive E.
        QTest::keyClick(frame->dcbDrive, value[0]);
    } else if (choice.rfind("device:", 0) == 0) {
        ClickIndicator(frame->rbDevice);
        // The editor is cleared first, because a frame reused for a second copy would otherwise
        // have the new text appended to the old.
        frame->edDevice->clear();
        QTest::keyClicks(frame->edDevice, QString::fromStdString(value));
    } else {
        // Any choice that is neither drive nor device is taken as a file path.
        ClickIndicator(frame->rbFile);
        frame->KivFilenameEdit1->edFilename->clear();
        QTest::keyClicks(frame->KivFilenameEdit1->edFilename, QString::fromStdString(value));
    }
}

// A shown dialog over one virtual 4 MiB card E: filled with a pattern, and
// a scripted host that answers the dialog's messages.
struct TCopyBench {
    // Members are built in declaration order, so Dir must come before Card, whose path is made
    // from it.
    TTempDir Dir;
    std::string Card = Dir / "card.img";
    // This fixed pattern (seed 7) is what every byte read from the card is compared against.
    std::vector<uint8_t> CardBytes = PatternBytes(kCardBytes, 7);
    // Held in an optional so the drive variable is set only after the image file exists. Declared
    // before Form, it is destroyed after the form.
    std::optional<TScopedEnv> Drives;
    // It queues the answers a test gives, records each message box the dialog raises, and counts
    // busy-cursor and event-processing calls.
    TQtScriptedHost Host;
    std::unique_ptr<Tfrm_AdvancedCopy> Form;

    TCopyBench()
    {
        WriteFileBytes(Card, CardBytes);
        // Drive E is the card image, 4 MiB in size, labelled CARD.
        Drives.emplace(platform::kDrivesVariable, "E=" + Card + ",size=4M,label=CARD");
        // The form is created only after the drive variable is set, so drive E is defined when the
        // dialog is built.
        Form = std::make_unique<Tfrm_AdvancedCopy>(nullptr);
        // Shown so that focus, visibility and window-exposure checks mean something.
        Form->show();
    }

    // The copy runs inside the click, so callers check files and messages right after it returns.
    void Copy() { QTest::mouseClick(Form->pbCopy, Qt::LeftButton); }

    // "Ready" means no copy flagged as running, Copy and Close enabled, and Cancel disabled. The
    // host's busy depth must also be back at zero, so every busy cursor was released.
    bool Idle() const
    {
        return !Form->Busy() && Form->pbCopy->isEnabled() && Form->pbClose->isEnabled() &&
               !Form->pbCancel->isEnabled() && Host.BusyDepth() == 0;
    }

    // Message texts in the order shown, so a test can compare the whole sequence at once.
    std::vector<std::string> MessageTexts() const
    {
        std::vector<std::string> texts;
        for (const auto& message : Host.Messages())
            texts.push_back(message.Text);
        return texts;
    }
};

// Clamps both ends to the data. For 100000 bytes, Slice(bytes, 200000, 0) gives from = 100000 and
// count = 0, an empty result. Slice(bytes, 1000, 99000) gives the last 99000 bytes.
std::vector<uint8_t> Slice(const std::vector<uint8_t>& bytes, size_t from, size_t count)
{
    from = std::min(from, bytes.size());
    count = std::min(count, bytes.size() - from);
    return {bytes.begin() + from, bytes.begin() + from + count};
}

// The expected texts come from the engine's own text builders, unwrapped, so the wording is not
// copied into the tests.
std::string Confirmation(const std::string& source, const std::string& destination)
{
    return UnwrapMessageText(CopyConfirmationText(source, destination));
}

std::string Warning(const std::string& destination)
{
    return UnwrapMessageText(OverwriteWarningText(destination));
}

} // namespace

// QTest runs each private slot as a test. A slot ending in _data supplies rows to the slot of the
// same name.
class AdvancedCopyTest : public QObject {
    Q_OBJECT
private slots:
    void showsItsDesignedStart()
    {
        TCopyBench bench;
        auto& form = *bench.Form;
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        QCOMPARE(form.windowTitle(), QStringLiteral("Advanced Copy"));
        QCOMPARE(form.pcMain->currentWidget(), form.tsSource);
        QStringList tabs;
        for (int i = 0; i < form.pcMain->count(); ++i)
            tabs << form.pcMain->tabText(i);
        // The ampersands mark each tab's keyboard mnemonic.
        QCOMPARE(tabs, QStringList({"So&urce", "Des&tination", "Opt&ions", "Comp&ression"}));
        QCOMPARE(form.lblSource->text(), QStringLiteral("Please specify where you which to copy data from:"));
        QCOMPARE(form.lblDestination->text(), QStringLiteral("Please specify where you which to copy data to:"));
        QCOMPARE(form.lblProgress->text(), QStringLiteral("n/a"));
        QStringList levels;
        for (int i = 0; i < form.cbCompressionLevel->count(); ++i)
            levels << form.cbCompressionLevel->itemText(i);
        QCOMPARE(levels, QStringList({"Fastest", "Default", "Max", "Level1", "Level2", "Level3", "Level4", "Level5",
                                      "Level6", "Level7", "Level8", "Level9"}));
        QCOMPARE(form.cbCompressionLevel->currentText(), QStringLiteral("Default"));
        // GetSelectedCompressionLevel must map the combo's current text to the matching enum
        // value.
        QCOMPARE(form.GetSelectedCompressionLevel(), clDefault);
        QVERIFY(form.rbNoCompression->isChecked());
        QVERIFY(!form.ckLimitCopy->isChecked());
        QCOMPARE(form.se64MaxBytesToCopy->Value(), int64_t(0));
        QCOMPARE(form.se64StartOffset->Value(), int64_t(0));
        QCOMPARE(form.seBlockSize->Value(), int64_t(16384));
        // The source frame browses for a file to open, and the destination frame for a file to
        // save.
        QCOMPARE(form.fmeLocationSrc->SaveLocation(), fetOpen);
        QCOMPARE(form.fmeLocationDest->SaveLocation(), fetSave);
        // Keyboard focus starts inside the source frame.
        QVERIFY(form.fmeLocationSrc->isAncestorOf(form.focusWidget()));
        // No kind chosen on either side, so only the radio buttons are live.
        for (Tfme_Location* frame : {form.fmeLocationSrc, form.fmeLocationDest}) {
            QCOMPARE(frame->GetLocation(), std::string());
            QVERIFY(frame->rbDrive->isEnabled());
            QVERIFY(!frame->dcbDrive->isEnabled() && !frame->edDevice->isEnabled() &&
                    !frame->KivFilenameEdit1->isEnabled());
        }
        QVERIFY(bench.Idle());
        QVERIFY(!form.lblProgress->isEnabled() && !form.lblProgressText->isEnabled());
    }

    void optionControlsFollowTheirSwitches()
    {
        TCopyBench bench;
        auto& form = *bench.Form;
        // Each control and its label must be enabled or disabled together.
        auto limitLive = [&] { return form.se64MaxBytesToCopy->isEnabled() && form.lblLimitBytes->isEnabled(); };
        auto limitDead = [&] { return !form.se64MaxBytesToCopy->isEnabled() && !form.lblLimitBytes->isEnabled(); };
        auto levelLive = [&] { return form.cbCompressionLevel->isEnabled() && form.lblCompression->isEnabled(); };
        auto levelDead = [&] { return !form.cbCompressionLevel->isEnabled() && !form.lblCompression->isEnabled(); };

        form.pcMain->setCurrentWidget(form.tsOptions);
        QVERIFY(limitDead());
        // Start offset and block size stay live whether or not the limit is ticked.
        QVERIFY(form.se64StartOffset->isEnabled() && form.seBlockSize->isEnabled());
        // Each click toggles the box, so two clicks return to the unticked state.
        ClickIndicator(form.ckLimitCopy);
        QVERIFY(limitLive());
        ClickIndicator(form.ckLimitCopy);
        QVERIFY(limitDead());

        form.pcMain->setCurrentWidget(form.tsCompression);
        QVERIFY(levelDead());
        ClickIndicator(form.rbCompress);
        QVERIFY(levelLive());
        // Decompress also greys out the level: the level only matters when compressing.
        ClickIndicator(form.rbDecompress);
        QVERIFY(levelDead());
        ClickIndicator(form.rbCompress);
        // A level chosen while compressing must read back exactly, even though choosing "none"
        // later greys it out.
        form.cbCompressionLevel->setCurrentIndex(form.cbCompressionLevel->findText("Level7"));
        QCOMPARE(form.GetSelectedCompressionLevel(), clLevel7);
        ClickIndicator(form.rbNoCompression);
        QVERIFY(levelDead());
        QVERIFY(bench.Idle());
    }

    void rawCopyFromADriveIntoALongerFile()
    {
        TCopyBench bench;
        auto& form = *bench.Form;
        // Old bytes beyond the copied range must survive: nothing truncates.
        const std::string image = bench.Dir / "backup.img";
        // The file is 4096 bytes longer than the card and filled with 0xAA. After the copy it must
        // be the card's bytes followed by the untouched 4096-byte tail.
        const std::vector<uint8_t> old(kCardBytes + 4096, 0xAA);
        WriteFileBytes(image, old);
        Choose(form.fmeLocationSrc, "drive:e");
        Choose(form.fmeLocationDest, "file:" + image);
        // Two answers are queued: Yes to the copy question, then Yes to the overwrite warning.
        bench.Host.Answer({mrYes, mrYes});
        bench.Copy();

        // Drive E is named "\\.\e:" in the confirmation. The warning follows it, in that order.
        QCOMPARE(bench.MessageTexts(),
                 std::vector<std::string>({Confirmation("\\\\.\\e:", image), Warning(image)}));
        QCOMPARE(bench.Host.Messages()[0].Type, mtConfirmation);
        QCOMPARE(bench.Host.Messages()[0].Buttons, Buttons({mbYes, mbNo}));
        QCOMPARE(bench.Host.Messages()[1].Type, mtWarning);
        QCOMPARE(bench.Host.Messages()[1].Buttons, Buttons({mbYes, mbNo}));
        std::vector<uint8_t> expected = bench.CardBytes;
        expected.insert(expected.end(), old.begin() + kCardBytes, old.end());
        QVERIFY(ReadFileBytes(image) == expected);
        // The progress label shows the bytes copied: 4194304 for the whole card.
        QCOMPARE(form.lblProgress->text(), QString::number(kCardBytes));
        // The busy cursor is taken exactly once for the whole copy.
        QCOMPARE(bench.Host.BusyCursorUses(), 1);
        QVERIFY(bench.Host.ProcessEventsCalls() > 0); // events through the host, once per block
        QVERIFY(bench.Idle());
        QVERIFY(form.isVisible()); // a finished copy leaves the dialog open, with no message
    }

    void compressThenDecompressThroughTheDialog()
    {
        TCopyBench bench;
        auto& form = *bench.Form;
        // Half incompressible, half zeros: both deflate paths carry data.
        const std::string source = bench.Dir / "source.img";
        // 150000 patterned bytes, then zeros up to 300000.
        std::vector<uint8_t> original = PatternBytes(150000, 3);
        original.resize(300000, 0);
        WriteFileBytes(source, original);
        const std::string packed = bench.Dir / "packed.gz";
        const std::string restored = bench.Dir / "restored.img";
        // The target holds 500000 bytes of 0x55, more than the 300000 restored. So the equality
        // check below also proves that decompression empties the target first, unlike a raw copy.
        WriteFileBytes(restored, std::vector<uint8_t>(500000, 0x55)); // emptied before writing

        Choose(form.fmeLocationSrc, "file:" + source);
        Choose(form.fmeLocationDest, "file:" + packed);
        ClickIndicator(form.rbCompress);
        form.cbCompressionLevel->setCurrentIndex(form.cbCompressionLevel->findText("Level9"));
        // With 10000-byte blocks, the 300000 bytes pass in 30 blocks.
        form.seBlockSize->SetValue(10000);
        bench.Host.Answer({mrYes, mrYes});
        bench.Copy();
        QCOMPARE(bench.Host.Messages().size(), size_t(2));
        QCOMPARE(form.lblProgress->text(), QStringLiteral("300000"));
        const auto gz = ReadFileBytes(packed);
        // 18 bytes is the smallest gzip stream (10-byte header plus 8-byte trailer). A size under
        // 200000 shows the zero half was actually compressed.
        QVERIFY(gz.size() > 18 && gz.size() < 200000);
        // The header names the image without ".gz", as gzip -N restores it.
        QCOMPARE(gz[3] & 0x08, 0x08);
        QCOMPARE(std::string(reinterpret_cast<const char*>(&gz[10])), std::string("packed"));
        std::string unpacked;
        // The system gzip must decode the stream (exit status 0), which proves the output is
        // standard gzip and not just readable by the engine.
        QCOMPARE(RunCommand("gzip -dc '" + packed + "'", &unpacked), 0);
        QVERIFY(std::vector<uint8_t>(unpacked.begin(), unpacked.end()) == original);

        // The same dialog is reused. Choose clears each editor, so the new paths replace the old
        // ones.
        Choose(form.fmeLocationSrc, "file:" + packed);
        Choose(form.fmeLocationDest, "file:" + restored);
        ClickIndicator(form.rbDecompress);
        bench.Host.Answer({mrYes, mrYes});
        bench.Copy();
        // Messages pile up across copies, so the second copy's confirmation is at index 2.
        QCOMPARE(bench.Host.Messages().size(), size_t(4));
        QCOMPARE(bench.Host.Messages()[2].Text, Confirmation(packed, restored));
        QVERIFY(ReadFileBytes(restored) == original);
        QCOMPARE(form.lblProgress->text(), QStringLiteral("300000"));
        QVERIFY(bench.Idle());
    }

    // Each row must stop at its first failed check, with exactly one error message and nothing
    // written.
    void checksComeFirstInOrder_data()
    {
        QTest::addColumn<QString>("source");
        QTest::addColumn<QString>("destination");
        QTest::addColumn<QString>("message");
        QTest::newRow("both empty") << "" << "" << "Please specify where you wish to copy data from";
        QTest::newRow("no destination") << "drive:e" << "" << "Please specify where you wish to copy data to";
        // A device source with an empty file name still counts as no destination.
        QTest::newRow("file name is empty") << "device:x" << "file:" << "Please specify where you wish to copy data to";
        // The same relative file name on both sides is rejected before anything is opened.
        QTest::newRow("the same file") << "file:same.img" << "file:same.img"
                                       << "Source location cannot be the same as the destination";
        // The same device text on both sides, "\\.\E:", is rejected the same way.
        QTest::newRow("the same device text") << "device:\\\\.\\E:" << "device:\\\\.\\E:"
                                              << "Source location cannot be the same as the destination";
    }

    void checksComeFirstInOrder()
    {
        QFETCH(QString, source);
        QFETCH(QString, destination);
        QFETCH(QString, message);
        TCopyBench bench;
        Choose(bench.Form->fmeLocationSrc, source.toStdString());
        Choose(bench.Form->fmeLocationDest, destination.toStdString());
        // An error box has only OK, so one OK answer is queued.
        bench.Host.Answer({mrOk});
        bench.Copy();
        QCOMPARE(bench.MessageTexts(), std::vector<std::string>({message.toStdString()}));
        QCOMPARE(bench.Host.Messages()[0].Type, mtError);
        QCOMPARE(bench.Host.Messages()[0].Buttons, Buttons({mbOK}));
        // No busy cursor at all: every check runs before any work starts.
        QCOMPARE(bench.Host.BusyCursorUses(), 0);
        // The relative name must not have been created in the working directory.
        QVERIFY(!FileExists("same.img"));
        QVERIFY(bench.Idle());
    }

    // The same volume named two ways is not the same Location: the texts differ.
    void driveAndItsDevicePathPassTheSameLocationCheck()
    {
        // Drive E gives "\\.\e:" while the typed device text is "\\.\E:". The texts differ only in
        // case, so the sameness check passes and the confirmation appears. No is answered, and the
        // card must stay unchanged.
        TCopyBench bench;
        Choose(bench.Form->fmeLocationSrc, "drive:e");
        Choose(bench.Form->fmeLocationDest, "device:\\\\.\\E:");
        bench.Host.Answer({mrNo});
        bench.Copy();
        QCOMPARE(bench.MessageTexts(), std::vector<std::string>({Confirmation("\\\\.\\e:", "\\\\.\\E:")}));
        QVERIFY(ReadFileBytes(bench.Card) == bench.CardBytes);
    }

    void anythingButYesWritesNothing_data()
    {
        QTest::addColumn<QList<int>>("answers");
        QTest::newRow("No to the copy") << QList<int>{mrNo};
        QTest::newRow("Yes, then No to the overwrite") << QList<int>{mrYes, mrNo};
        // mrNone stands for the message box being closed without any button.
        QTest::newRow("dialog closed without an answer") << QList<int>{mrYes, mrNone};
    }

    void anythingButYesWritesNothing()
    {
        QFETCH(QList<int>, answers);
        TCopyBench bench;
        const std::string image = bench.Dir / "never.img";
        Choose(bench.Form->fmeLocationSrc, "drive:e");
        Choose(bench.Form->fmeLocationDest, "file:" + image);
        // Each answer is queued one at a time, in order.
        for (int answer : answers)
            bench.Host.Answer({answer});
        bench.Copy();
        // The dialog stops asking at the first answer that isn't Yes. So the box count equals the
        // answers given, and none are left over.
        QCOMPARE(bench.Host.Messages().size(), size_t(answers.size()));
        QCOMPARE(bench.Host.PendingAnswers(), size_t(0));
        QVERIFY(!FileExists(image));
        QCOMPARE(bench.Host.BusyCursorUses(), 0);
        QCOMPARE(bench.Form->lblProgress->text(), QStringLiteral("n/a"));
        QVERIFY(bench.Idle());
    }

    void bufferSizeStaysBetweenOneByteAndOneGiB()
    {
        TCopyBench bench;
        auto& field = *bench.Form->seBlockSize;
        // Typed values are clamped: 0 and -5 become 1, 2^32 becomes 2^30 (1 GiB), and 4096 stays
        // as it is.
        for (const auto& [typed, kept] : {std::pair<int64_t, int64_t>{0, 1}, {-5, 1}, {int64_t{1} << 32, int64_t{1} << 30},
                                          {4096, 4096}}) {
            field.SetValue(typed);
            QCOMPARE(field.Value(), kept);
        }
    }

    // With the desktop's own message boxes, Enter at either question answers
    // No: a copy starts only when the user picks Yes twice.
    void enterAtEitherQuestionWritesNothing_data()
    {
        QTest::addColumn<QList<int>>("steps");
        QTest::newRow("Enter at the copy question") << QList<int>{Qt::Key_Return};
        QTest::newRow("Yes, then Enter at the overwrite warning")
            << QList<int>{TKeyboardUser::kClickYes, Qt::Key_Enter};
    }

    void enterAtEitherQuestionWritesNothing()
    {
        QFETCH(QList<int>, steps);
        TCopyBench bench;
        TQtEngineHost desktop;
        // For this scope the desktop host raises real message boxes, so key presses, not queued
        // answers, decide them.
        TScopedHost real(desktop);
        const std::string image = bench.Dir / "never.img";
        Choose(bench.Form->fmeLocationSrc, "drive:e");
        Choose(bench.Form->fmeLocationDest, "file:" + image);
        // Built before the click, so it is ready to press its steps on each box as it appears.
        // Seen records the boxes it dealt with.
        TKeyboardUser user(steps);
        bench.Copy();
        QCOMPARE(user.Seen.size(), steps.size());
        QVERIFY(!FileExists(image));
        QCOMPARE(bench.Form->lblProgress->text(), QStringLiteral("n/a"));
        QVERIFY(bench.Idle());
    }

    void optionsReachTheRawCopy_data()
    {
        QTest::addColumn<qint64>("offset");
        QTest::addColumn<bool>("limitOn");
        QTest::addColumn<qint64>("limit");
        QTest::addColumn<qint64>("buffer");
        QTest::addColumn<int>("expectedFrom");
        QTest::addColumn<int>("expectedCount");
        const int all = 100000;
        // Rows trace offset and limit. For "offset, limit, odd buffer", bytes 7 to 3007 are
        // copied: 3001 bytes in blocks of 1000, 1000, 1000 and 1. "negative limit" copies
        // everything, "limit 0" copies nothing, and "offset past the end" yields an empty target.
        QTest::newRow("defaults") << qint64(0) << false << qint64(0) << qint64(16384) << 0 << all;
        QTest::newRow("offset") << qint64(1000) << false << qint64(0) << qint64(16384) << 1000 << all - 1000;
        QTest::newRow("limit") << qint64(0) << true << qint64(5000) << qint64(16384) << 0 << 5000;
        QTest::newRow("limit not ticked") << qint64(0) << false << qint64(5000) << qint64(16384) << 0 << all;
        QTest::newRow("limit 0") << qint64(0) << true << qint64(0) << qint64(16384) << 0 << 0;
        QTest::newRow("negative limit") << qint64(0) << true << qint64(-1) << qint64(16384) << 0 << all;
        QTest::newRow("offset, limit, odd buffer") << qint64(7) << true << qint64(3001) << qint64(1000) << 7 << 3001;
        QTest::newRow("offset past the end") << qint64(200000) << false << qint64(0) << qint64(16384) << 0 << 0;
    }

    void optionsReachTheRawCopy()
    {
        QFETCH(qint64, offset);
        QFETCH(bool, limitOn);
        QFETCH(qint64, limit);
        QFETCH(qint64, buffer);
        QFETCH(int, expectedFrom);
        QFETCH(int, expectedCount);
        TCopyBench bench;
        auto& form = *bench.Form;
        const std::string source = bench.Dir / "source.img";
        const std::string target = bench.Dir / "target.img";
        const auto bytes = PatternBytes(100000, 5);
        WriteFileBytes(source, bytes);
        Choose(form.fmeLocationSrc, "file:" + source);
        Choose(form.fmeLocationDest, "file:" + target);
        form.pcMain->setCurrentWidget(form.tsOptions);
        if (limitOn)
            ClickIndicator(form.ckLimitCopy);
        // The limit is set even when unticked: the "limit not ticked" row proves an unticked value
        // is ignored.
        form.se64MaxBytesToCopy->SetValue(limit);
        form.se64StartOffset->SetValue(offset);
        form.seBlockSize->SetValue(buffer);
        bench.Host.Answer({mrYes, mrYes});
        bench.Copy();
        QCOMPARE(bench.Host.Messages().size(), size_t(2)); // no error box
        // The target must exist even when zero bytes are copied.
        QVERIFY(FileExists(target));
        QVERIFY(ReadFileBytes(target) == Slice(bytes, expectedFrom, expectedCount));
        // The progress label must equal the bytes written, 0 included.
        QCOMPARE(form.lblProgress->text(), QString::number(expectedCount));
        QVERIFY(bench.Idle());
    }

    // Cancel acts only inside the progress handler; the engine's error then
    // reaches the application's error box and the dialog is ready again
    // with every choice as it was.
    void cancelStopsTheCopyAndLeavesTheDialogReady_data()
    {
        QTest::addColumn<QString>("how");
        QTest::newRow("Cancel button") << "button";
        QTest::newRow("Esc key") << "escape";
        QTest::newRow("window's close box") << "close";
    }

    void cancelStopsTheCopyAndLeavesTheDialogReady()
    {
        QFETCH(QString, how);
        TCopyBench bench;
        auto& form = *bench.Form;
        const std::string image = bench.Dir / "part.img";
        Choose(form.fmeLocationSrc, "drive:e");
        Choose(form.fmeLocationDest, "file:" + image);
        // 4096-byte blocks make the 4 MiB card 1024 progress steps, leaving the watcher time to
        // act.
        form.seBlockSize->SetValue(4096);

        struct TBusyView {
            // The defaults are the opposite of what is expected, so if the watcher never ran, the
            // checks below fail.
            bool Seen = false, Cancel = false, Copy = true, Close = true, Choices = true, Progress = false;
            int64_t CancelledAt = 0;
        } busy;
        // A zero-interval timer fires whenever events are processed. During the copy, that happens
        // through the host after each block.
        QTimer watcher;
        watcher.setInterval(0);
        connect(&watcher, &QTimer::timeout, [&] {
            const int64_t copied = form.lblProgress->text().toLongLong();
            // Acts once, and only after at least three blocks (12288 bytes) are reported.
            if (busy.Seen || copied < 3 * 4096)
                return;
            // Choices is true if either the source radio or the block size is still enabled. Both
            // must be greyed out during a copy.
            busy = {true, form.pbCancel->isEnabled(), form.pbCopy->isEnabled(), form.pbClose->isEnabled(),
                    form.fmeLocationSrc->rbDrive->isEnabled() || form.seBlockSize->isEnabled(),
                    form.lblProgress->isEnabled() && form.lblProgressText->isEnabled(), copied};
            if (how == "escape")
                QTest::keyClick(&form, Qt::Key_Escape);
            else if (how == "close")
                form.close(); // never hides a dialog whose copy still runs
            else
                QTest::mouseClick(form.pbCancel, Qt::LeftButton);
            // Stopped so the cancel is issued only once.
            watcher.stop();
        });
        watcher.start();
        // The third answer, OK, closes the "User cancelled operation." error box.
        bench.Host.Answer({mrYes, mrYes, mrOk});
        bench.Copy();

        QVERIFY(busy.Seen);
        QVERIFY(busy.Cancel && busy.Progress);
        QVERIFY(!busy.Copy && !busy.Close && !busy.Choices);
        QCOMPARE(bench.Host.Messages().size(), size_t(3));
        QCOMPARE(bench.Host.Messages()[2].Text, std::string("User cancelled operation."));
        QCOMPARE(bench.Host.Messages()[2].Type, mtError);
        // The block just reported when Cancel was pressed is the last one written.
        const auto written = ReadFileBytes(image);
        // The file length equals the count shown when Cancel was pressed. If the label read 12288,
        // exactly 12288 bytes are on disk.
        QCOMPARE(int64_t(written.size()), busy.CancelledAt);
        QVERIFY(written == Slice(bench.CardBytes, 0, written.size()));
        QVERIFY(bench.Idle());
        QVERIFY(form.isVisible());
        // Every choice survives the cancel, including drive E's location text.
        QCOMPARE(form.fmeLocationSrc->GetLocation(), std::string("\\\\.\\e:"));
        QCOMPARE(form.fmeLocationDest->GetLocation(), image);
        QCOMPARE(form.seBlockSize->Value(), int64_t(4096));
        QVERIFY(form.rbNoCompression->isChecked());
        // Only the chosen kind's editor comes back.
        QVERIFY(form.fmeLocationSrc->dcbDrive->isEnabled() && !form.fmeLocationSrc->edDevice->isEnabled());

        // Ready for another copy, which now runs to the end.
        bench.Host.Answer({mrYes, mrYes});
        // A raw copy does not truncate, so the full copy overwrites the partial file and extends
        // it to the card's full 4 MiB.
        bench.Copy();
        QVERIFY(ReadFileBytes(image) == bench.CardBytes);
    }

    void engineErrorsReachTheErrorBox()
    {
        TCopyBench bench;
        // The source file doesn't exist. Both questions are still asked (three messages in all),
        // so the open fails only after the user says Yes twice.
        Choose(bench.Form->fmeLocationSrc, "file:" + (bench.Dir / "missing.img"));
        Choose(bench.Form->fmeLocationDest, "file:" + (bench.Dir / "out.img"));
        bench.Host.Answer({mrYes, mrYes, mrOk});
        bench.Copy();
        QCOMPARE(bench.Host.Messages().size(), size_t(3));
        QCOMPARE(bench.Host.Messages()[2].Text, std::string("Can't open source"));
        QCOMPARE(bench.Host.Messages()[2].Type, mtError);
        QVERIFY(bench.Idle());
    }

    void escAndCloseEndTheIdleDialogWithOk_data()
    {
        QTest::addColumn<bool>("useEscape");
        QTest::newRow("Esc key") << true;
        QTest::newRow("Close button") << false;
    }

    void escAndCloseEndTheIdleDialogWithOk()
    {
        QFETCH(bool, useEscape);
        TCopyBench bench;
        auto& form = *bench.Form;
        // Hidden first so that exec() shows the dialog modally itself.
        form.hide();
        // Runs once exec's event loop starts, pressing Esc or clicking Close on the idle dialog.
        QTimer::singleShot(0, &form, [&] {
            if (useEscape)
                QTest::keyClick(&form, Qt::Key_Escape);
            else
                QTest::mouseClick(form.pbClose, Qt::LeftButton);
        });
        // Both routes end the dialog as Accepted and hide it.
        QCOMPARE(form.exec(), int(QDialog::Accepted));
        QVERIFY(!form.isVisible());
    }
};

// Runs every slot of the test object. The result is non-zero if any test failed.
int RunAdvancedCopyTests(int argc, char** argv)
{
    AdvancedCopyTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "AdvancedCopyTest.moc"
