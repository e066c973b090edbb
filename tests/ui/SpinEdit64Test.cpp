// The 64-bit spin edit holds offsets and limits beyond 32 bits: values must
// parse, clamp and wrap in 64 bits, the editor must refuse what is not a
// number, EditorEnabled and ReadOnly must stop edits but not (or also) the
// arrows, and a held arrow must keep stepping.
#include "CountingSpinEdit.h"
#include "UiTests.h"

#include "ui/Spin64.h"

#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QTest>
#include <QTimer>
#include <QVBoxLayout>

#include <limits>

namespace {

// Qt Test tables hold qlonglong, which is not int64_t's type on every platform.
constexpr qlonglong kInt64Max = std::numeric_limits<qlonglong>::max();
constexpr qlonglong kInt64Min = std::numeric_limits<qlonglong>::min();


// A window with the spin edit and a second field to move the focus to.
struct TSpinWindow {
    // The top-level widget that owns both fields as children, so the spin edit and the line edit
    // are deleted along with the struct.
    QWidget Window;
    TCountingSpinEdit* Spin;
    QLineEdit* Other;

    // The window is shown and asked to become active. Each test must still wait on Ready before it
    // moves the focus or sends keys.
    TSpinWindow()
    {
        auto* layout = new QVBoxLayout(&Window);
        Spin = new TCountingSpinEdit(&Window);
        Spin->setObjectName("se64Value");
        Other = new QLineEdit(&Window);
        layout->addWidget(Spin);
        layout->addWidget(Other);
        Window.show();
        Window.activateWindow();
    }
    // Waits until the window system makes the window active. It returns false on timeout, which
    // the tests turn into a failure through QVERIFY.
    bool Ready() { return QTest::qWaitForWindowActive(&Window); }
    // Tab is the focus reason, the way a keyboard user reaches the field. QLineEdit selects all
    // its text on a Tab focus-in, which the select-all test relies on.
    void Enter() { Spin->setFocus(Qt::TabFocusReason); }
    void Leave() { Other->setFocus(Qt::TabFocusReason); }
};

// Opens the edit's context menu and lists which of Cut, Copy and Paste it
// offers enabled.
QStringList ContextMenuEditActions(QLineEdit* edit)
{
    // Filled by the timer's lambda while the menu's own event loop runs, so it must be captured by
    // reference.
    QStringList enabled;
    // A zero timeout fires inside the nested loop the context menu runs, while the popup is up.
    // Without it, sendEvent would not return until someone closed the menu.
    QTimer::singleShot(0, [&] {
        QWidget* popup = QApplication::activePopupWidget();
        // With no popup there is nothing to read, and the list comes back empty.
        if (!popup)
            return;
        for (QAction* action : popup->actions()) {
            // The captions go through QLineEdit's tr so they match the menu's translated texts.
            // startsWith is used because an action's text can carry its shortcut after the
            // caption.
            for (const QString& caption : {QLineEdit::tr("Cu&t"), QLineEdit::tr("&Copy"), QLineEdit::tr("&Paste")}) {
                if (action->text().startsWith(caption) && action->isEnabled())
                    enabled.append(caption);
            }
        }
        // Closing the popup ends its nested loop, which lets sendEvent below return.
        popup->close();
    });
    QContextMenuEvent event(QContextMenuEvent::Mouse, edit->rect().center(),
                            edit->mapToGlobal(edit->rect().center()));
    QApplication::sendEvent(edit, &event);
    // Captions come in menu order, then caption order. The editable case therefore expects Cut,
    // Copy, Paste.
    return enabled;
}

} // namespace

class SpinEdit64Test : public QObject {
    Q_OBJECT
private slots:
    // Column 4 is the middle of the 9-pixel width. The up arrow's tip is near the top at row 1 and
    // the down arrow's near the bottom at row 4 of 6.
    void startsAtZeroWithArrows()
    {
        TSpinEdit64 spin;
        QCOMPARE(spin.text(), QStringLiteral("0"));
        QCOMPARE(spin.Value(), int64_t(0));
        QCOMPARE(spin.Increment(), int64_t(1));
        QVERIFY(spin.EditorEnabled());
        QCOMPARE(spin.Button()->UpGlyph().size(), QSize(9, 6));
        QCOMPARE(spin.Button()->DownGlyph().size(), QSize(9, 6));
        // The arrow's tip is black, the corners transparent.
        const QImage up = spin.Button()->UpGlyph().toImage();
        QCOMPARE(up.pixelColor(4, 1), QColor(Qt::black));
        QCOMPARE(up.pixelColor(0, 0).alpha(), 0);
        QCOMPARE(spin.Button()->DownGlyph().toImage().pixelColor(4, 4), QColor(Qt::black));
    }

    // A row whose minimum and maximum are both 0 has no limits. Text that does not parse as a
    // 64-bit integer reads as MinValue while focused and stays as typed on leaving. Only a number
    // outside the limits is rewritten on leaving.
    void readingAndLeavingTheField_data()
    {
        QTest::addColumn<qlonglong>("minValue");
        QTest::addColumn<qlonglong>("maxValue");
        QTest::addColumn<QString>("text");
        QTest::addColumn<qlonglong>("value");
        QTest::addColumn<QString>("textAfterLeaving");

        QTest::newRow("no limits, negative") << 0LL << 0LL << "-42" << -42LL << "-42";
        QTest::newRow("no limits, largest") << 0LL << 0LL << "9223372036854775807" << kInt64Max
                                            << "9223372036854775807";
        QTest::newRow("no limits, smallest") << 0LL << 0LL << "-9223372036854775808" << kInt64Min
                                             << "-9223372036854775808";
        // One past kInt64Max does not fit in 64 bits, so Value gives MinValue, 0 here, and leaving
        // keeps the text.
        QTest::newRow("out of 64-bit range reads as MinValue") << 0LL << 0LL << "9223372036854775808" << 0LL
                                                              << "9223372036854775808";
        // 0 is read as 0 while focused, below the limit. Leaving raises the text to the minimum,
        // 1.
        QTest::newRow("below the minimum") << 1LL << 9999LL << "0" << 0LL << "1";
        // While focused, Value does not clamp: it gives 12345. Leaving rewrites the text as 9999.
        QTest::newRow("above the maximum") << 1LL << 9999LL << "12345" << 12345LL << "9999";
        // Within range, the text keeps its plus sign after leaving.
        QTest::newRow("plus sign") << 1LL << 9999LL << "+17" << 17LL << "+17";
        QTest::newRow("decimal reads as MinValue") << 1LL << 9999LL << "1.5" << 1LL << "1.5";
        QTest::newRow("empty reads as MinValue") << 1LL << 9999LL << "" << 1LL << "";
        QTest::newRow("letters read as MinValue") << 5LL << 10LL << "abc" << 5LL << "abc";
    }

    // The limits are set before the focus arrives, and the text is set while focused. Value is
    // read before leaving, so the unclamped reading and the clamped text after leaving are checked
    // separately.
    void readingAndLeavingTheField()
    {
        QFETCH(qlonglong, minValue);
        QFETCH(qlonglong, maxValue);
        QFETCH(QString, text);
        QFETCH(qlonglong, value);
        QFETCH(QString, textAfterLeaving);
        TSpinWindow w;
        QVERIFY(w.Ready());
        w.Spin->SetMinValue(minValue);
        w.Spin->SetMaxValue(maxValue);
        w.Enter();
        w.Spin->setText(text);
        QCOMPARE(w.Spin->Value(), int64_t(value));
        w.Leave();
        QCOMPARE(w.Spin->text(), textAfterLeaving);
    }

    void stepsWrapAndClampIn64Bits_data()
    {
        QTest::addColumn<qlonglong>("minValue");
        QTest::addColumn<qlonglong>("maxValue");
        QTest::addColumn<qlonglong>("increment");
        QTest::addColumn<QString>("start");
        QTest::addColumn<int>("key");
        QTest::addColumn<qlonglong>("expected");

        // Stepping happens in 64 bits: kInt64Max plus 1 comes back as kInt64Min.
        QTest::newRow("largest wraps to smallest") << 0LL << 0LL << 1LL << "9223372036854775807" << int(Qt::Key_Up)
                                                   << kInt64Min;
        QTest::newRow("smallest wraps to largest") << 0LL << 0LL << 1LL << "-9223372036854775808"
                                                   << int(Qt::Key_Down) << kInt64Max;
        // The step from kInt64Max wraps to kInt64Min, which is then clamped up to the minimum, -5.
        QTest::newRow("wrapped value is clamped") << -5LL << 5LL << 1LL << "9223372036854775807" << int(Qt::Key_Up)
                                                  << -5LL;
        QTest::newRow("up stops at the maximum") << 1LL << 9999LL << 1LL << "9999" << int(Qt::Key_Up) << 9999LL;
        QTest::newRow("down stops at the minimum") << 1LL << 9999LL << 1LL << "1" << int(Qt::Key_Down) << 1LL;
        // The increment is 2^32, so 1 + 4294967296 gives 4294967297, which does not fit in 32
        // bits.
        QTest::newRow("large increment") << 0LL << 0LL << 4294967296LL << "1" << int(Qt::Key_Up) << 4294967297LL;
        // Empty text reads as MinValue, 10. Then 10 - 3 = 7, which is clamped back to 10.
        QTest::newRow("down from empty text") << 10LL << 20LL << 3LL << "" << int(Qt::Key_Down) << 10LL;
    }

    // Each row steps twice from the same start, once by key and once by clicking the matching
    // arrow, and both must give the same expected value.
    void stepsWrapAndClampIn64Bits()
    {
        QFETCH(qlonglong, minValue);
        QFETCH(qlonglong, maxValue);
        QFETCH(qlonglong, increment);
        QFETCH(QString, start);
        QFETCH(int, key);
        QFETCH(qlonglong, expected);
        TSpinWindow w;
        QVERIFY(w.Ready());
        w.Spin->SetMinValue(minValue);
        w.Spin->SetMaxValue(maxValue);
        w.Spin->SetIncrement(increment);
        w.Spin->setText(start);
        w.Enter();
        QTest::keyClick(w.Spin, Qt::Key(key));
        QCOMPARE(w.Spin->Value(), int64_t(expected));
        // The arrow buttons step the same way.
        w.Spin->setText(start);
        QTest::mouseClick(key == Qt::Key_Up ? w.Spin->Button()->UpButton() : w.Spin->Button()->DownButton(),
                          Qt::LeftButton);
        QCOMPARE(w.Spin->Value(), int64_t(expected));
    }

    void typingAcceptsOnlyNumberCharacters_data()
    {
        QTest::addColumn<bool>("editorEnabled");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("beeps");

        // The separator comes from the current locale, so the row matches whatever the test
        // machine uses.
        const QString point = QLocale().decimalPoint();
        QTest::newRow("digits and signs") << true << "-12+3" << "-12+3" << 0;
        QTest::newRow("decimal separator") << true << "1" + point + "5" << "1" + point + "5" << 0;
        // The a, the blank and the b are each refused, giving 3 beeps, and only the digits land.
        QTest::newRow("letters and blanks") << true << "1a b2" << "12" << 3;
        // With the editor off, each digit is refused: 2 beeps, and the text stays empty.
        QTest::newRow("editor disabled refuses digits") << false << "12" << "" << 2;
    }

    void typingAcceptsOnlyNumberCharacters()
    {
        QFETCH(bool, editorEnabled);
        QFETCH(QString, typed);
        QFETCH(QString, text);
        QFETCH(int, beeps);
        TSpinWindow w;
        QVERIFY(w.Ready());
        w.Spin->SetEditorEnabled(editorEnabled);
        // Emptied before the focus comes, so the typed characters are the whole text.
        w.Spin->setText("");
        w.Enter();
        QTest::keyClicks(w.Spin, typed);
        QCOMPARE(w.Spin->text(), text);
        QCOMPARE(w.Spin->Beeps, beeps);
    }

    // Both steps still work with the editor off: the Up key and the arrow click take 40 to 41 and
    // then to 42.
    void editorDisabledKeepsArrowsButNotEditing()
    {
        TSpinWindow w;
        QVERIFY(w.Ready());
        w.Spin->SetEditorEnabled(false);
        w.Spin->SetValue(40);
        w.Enter();
        QTest::keyClick(w.Spin, Qt::Key_Up);
        QTest::mouseClick(w.Spin->Button()->UpButton(), Qt::LeftButton);
        QCOMPARE(w.Spin->Value(), int64_t(42));

        // Moves the cursor after the 2 without selecting, so Backspace would delete a character.
        // It is refused instead, with one beep.
        w.Spin->end(false);
        QTest::keyClick(w.Spin, Qt::Key_Backspace);
        QCOMPARE(w.Spin->text(), QStringLiteral("42"));
        QCOMPARE(w.Spin->Beeps, 1);

        QApplication::clipboard()->setText("7");
        w.Spin->selectAll();
        QTest::keySequence(w.Spin, QKeySequence::Paste);
        QCOMPARE(w.Spin->text(), QStringLiteral("42"));
        // Cut must change neither the text nor the clipboard: the clipboard still holds the 7 put
        // there above.
        QTest::keySequence(w.Spin, QKeySequence::Cut);
        QCOMPARE(w.Spin->text(), QStringLiteral("42"));
        QCOMPARE(QApplication::clipboard()->text(), QStringLiteral("7"));
        QCOMPARE(ContextMenuEditActions(w.Spin), QStringList{QLineEdit::tr("&Copy")});

        // With the editor on, the same keys edit.
        w.Spin->SetEditorEnabled(true);
        QCOMPARE(ContextMenuEditActions(w.Spin),
                 (QStringList{QLineEdit::tr("Cu&t"), QLineEdit::tr("&Copy"), QLineEdit::tr("&Paste")}));
        // Paste replaces the selected 42 with the clipboard's 7.
        w.Spin->selectAll();
        QTest::keySequence(w.Spin, QKeySequence::Paste);
        QCOMPARE(w.Spin->text(), QStringLiteral("7"));
        w.Spin->selectAll();
        QTest::keySequence(w.Spin, QKeySequence::Cut);
        QCOMPARE(w.Spin->text(), QString());
    }

    // Read-only blocks the arrows as well. The two keys and one click give 3 beeps, and the value
    // stays 5.
    void readOnlyArrowsOnlyBeep()
    {
        TSpinWindow w;
        QVERIFY(w.Ready());
        w.Spin->SetValue(5);
        w.Spin->setReadOnly(true);
        w.Enter();
        QTest::keyClick(w.Spin, Qt::Key_Up);
        QTest::keyClick(w.Spin, Qt::Key_Down);
        QTest::mouseClick(w.Spin->Button()->UpButton(), Qt::LeftButton);
        QCOMPARE(w.Spin->Value(), int64_t(5));
        QCOMPARE(w.Spin->Beeps, 3);
        QApplication::clipboard()->setText("9");
        w.Spin->selectAll();
        QTest::keySequence(w.Spin, QKeySequence::Paste);
        QCOMPARE(w.Spin->text(), QStringLiteral("5"));
    }

    // Each Enter follows a Leave, so every check sees a fresh focus-in.
    void focusSelectsAllAndArrowsFocusTheEdit()
    {
        TSpinWindow w;
        QVERIFY(w.Ready());
        w.Spin->SetValue(1234);
        w.Leave();
        w.Enter();
        QCOMPARE(w.Spin->selectedText(), QStringLiteral("1234"));
        w.Spin->SetAutoSelect(false);
        w.Leave();
        w.Enter();
        QVERIFY(!w.Spin->hasSelectedText());

        // Pressing an arrow takes the focus to the edit it belongs to.
        w.Leave();
        // The focus is on the other field when the arrow is clicked. The click both moves the
        // focus to the spin edit and steps it from 1234 to 1233.
        QTest::mouseClick(w.Spin->Button()->DownButton(), Qt::LeftButton);
        QVERIFY(w.Spin->hasFocus());
        QCOMPARE(w.Spin->Value(), int64_t(1233));
    }

    void cannotBeMadeLowerThanMinEditHeight()
    {
        TSpinEdit64 spin;
        spin.show();
        // A height of 3 is raised to MinEditHeight, which must exceed one line of the font.
        spin.resize(100, 3);
        QVERIFY(spin.MinEditHeight() > QFontMetrics(spin.font()).height());
        QCOMPARE(spin.height(), spin.MinEditHeight());
        spin.resize(100, 60);
        QCOMPARE(spin.height(), 60);
        // The arrows sit at the right edge and the text keeps clear of them.
        const QRect arrows = spin.Button()->geometry();
        // The arrows' right edge lies within the last 5 pixels of the widget.
        QVERIFY(arrows.right() < spin.width() && arrows.right() >= spin.width() - 5);
        // The right text margin is at least as wide as the arrows, so typed text never runs under
        // them.
        QVERIFY(spin.textMargins().right() >= arrows.width());
    }

    void heldArrowRepeatsAfter400msThenEvery100ms()
    {
        TSpinWindow w;
        QVERIFY(w.Ready());
        TTimerSpeedButton* up = w.Spin->Button()->UpButton();
        QList<qint64> clicks;
        QElapsedTimer held;
        // Each emitted click records the milliseconds since the press.
        connect(up, &QAbstractButton::clicked, this, [&] { clicks.append(held.elapsed()); });

        held.start();
        QTest::mousePress(up, Qt::LeftButton);
        // The repeat timer exists once the button is pressed, and its first interval is 400 ms.
        QVERIFY(up->RepeatTimer());
        QCOMPARE(up->RepeatTimer()->interval(), 400);
        QTRY_VERIFY_WITH_TIMEOUT(clicks.size() >= 4, 3000);
        // After four or more clicks, the timer has switched to 100 ms.
        QCOMPARE(up->RepeatTimer()->interval(), 100);
        // Counted before the release, so the ordinary click the release adds is kept apart.
        const qsizetype repeats = clicks.size();
        QTest::mouseRelease(up, Qt::LeftButton);
        const qint64 releasedAfter = held.elapsed();
        QVERIFY(!up->RepeatTimer()->isActive());

        // Never sooner than the schedule: 400, 500, 600, ... ms after the press.
        for (qsizetype k = 0; k < repeats; ++k)
            QVERIFY2(clicks[k] >= 400 + 100 * k, qPrintable(QString("repeat %1 at %2 ms").arg(k).arg(clicks[k])));
        // Caps the count from above. Released at 730 ms, at most 1 + (730 - 400) / 100 = 4 repeats
        // can have fired.
        QVERIFY(repeats <= 1 + (releasedAfter - 400) / 100);
        // The release adds the ordinary click, and then nothing more comes.
        QCOMPARE(clicks.size(), repeats + 1);
        // 250 ms spans more than two 100 ms intervals, so any timer left running would show here.
        QTest::qWait(250);
        QCOMPARE(clicks.size(), repeats + 1);
        // Every click stepped the value by the increment of 1 from 0, so the value equals the
        // click count.
        QCOMPARE(w.Spin->Value(), int64_t(repeats + 1));
    }
};

// Runs these tests on the application object created by the shared test binary. It returns qExec's
// status, 0 when all pass.
int RunSpinEdit64Tests(int argc, char** argv)
{
    SpinEdit64Test test;
    return QTest::qExec(&test, argc, argv);
}

#include "SpinEdit64Test.moc"
