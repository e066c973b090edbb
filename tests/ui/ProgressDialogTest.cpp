// The progress dialog is the only way an operation reports how far it is
// and the only way the user stops it. Percentages must follow the 64-bit
// range in every order of setting it, the time estimate must read as the
// user expects, a range of 0 must not touch anything, and Cancel must raise
// the flag without closing the window. The desktop host must hand engines
// these real windows and its message boxes.
#include "UiTests.h"

#include "ui/EventPump.h"
#include "ui/KivComCtrls.h"
#include "ui/KivProgressDlg.h"
#include "ui/KivStdCtrls.h"
#include "ui/QtEngineHost.h"
#include "support/TestSupport.h"

#include <QApplication>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QLabel>
#include <QListWidget>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>
#include <QTimer>

namespace {

constexpr double kHour = 1.0 / 24;
constexpr double kShownAt = 45000.25; // some morning in 2023, in days since 1899-12-30

// Lets a test move the dialog's clock by hand.
class TFakeClock {
public:
    TFakeClock() { TKivProgressDialog::Clock = [this] { return Now; }; }
    ~TFakeClock() { TKivProgressDialog::Clock = nullptr; }
    double Now = kShownAt;
};

int Percent(const TKivProgressDialog& dialog)
{
    return dialog.pgbOverall->value();
}

// Runs check on the next modal window once it is up.
void WhenModalShows(std::function<void(QWidget*)> check)
{
    QTimer::singleShot(0, [check] {
        QTRY_VERIFY(QApplication::activeModalWidget());
        check(QApplication::activeModalWidget());
    });
}

} // namespace

class ProgressDialogTest : public QObject {
    Q_OBJECT
private slots:
    // Each update paints, so a test sees its own; the pace has a test of its own.
    void init() { SetPumpInterval(std::chrono::milliseconds(0)); }
    void cleanup() { SetPumpInterval(std::chrono::milliseconds(50)); }

    void designedWindow()
    {
        TKivProgressDialog dialog;
        QCOMPARE(dialog.windowTitle(), QStringLiteral("Progress"));
        QCOMPARE(dialog.size(), QSize(383, 72));
        QVERIFY(!(dialog.windowFlags() & Qt::WindowCloseButtonHint));
        QVERIFY(dialog.windowFlags() & Qt::CustomizeWindowHint);
        QCOMPARE(dialog.pbCancel->text(), QStringLiteral("&Cancel"));
        QVERIFY(dialog.pbCancel->isDefault());
        QCOMPARE(dialog.lblEstTimeRemainText->text(), QStringLiteral("Estimated time remaining:"));
        QCOMPARE(dialog.lblEstTimeRemaining->text(), QStringLiteral("<unknown>"));
        QCOMPARE(dialog.pgbOverall->minimum(), 0);
        QCOMPARE(dialog.pgbOverall->maximum(), 100);
        QCOMPARE(dialog.pgbOverall->value(), 0);

        dialog.Show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        QVERIFY(!dialog.isModal());
        QVERIFY(!dialog.pnlStatusText->isVisible());
        QVERIFY(!dialog.pgbIndeterminate->isVisible());
        QVERIFY(!dialog.lblEstTimeRemaining->isVisible());
        QCOMPARE(dialog.pnlProgressBar->geometry(), QRect(0, 0, 383, 72));
        QCOMPARE(dialog.pgbOverall->size(), QSize(371, 21));
        QCOMPARE(dialog.pnlProgressBarPlaceholder->geometry(), QRect(5, 10, 371, 21));
        QCOMPARE(dialog.pbCancel->geometry(), QRect(301, 37, 75, 25));
        dialog.SetShowTimeEstimate(true);
        QVERIFY(dialog.lblEstTimeRemaining->isVisible());
        QVERIFY(dialog.lblEstTimeRemainText->isVisible());
        QCOMPARE(dialog.lblEstTimeRemainText->pos(), QPoint(12, 40));
        QCOMPARE(dialog.font().family(), QStringLiteral("MS Sans Serif"));
        QCOMPARE(dialog.font().pointSizeF(), 8.25); // 11 pixels at 96 dpi
        dialog.SetCaption("Writing pass 2 of 3");
        QCOMPARE(dialog.windowTitle(), QStringLiteral("Writing pass 2 of 3"));
    }

    // The caption and the value stand side by side on every backup: at the
    // form's font and at larger ones the desktop may put in its place,
    // neither is cut short or drawn over the other or under Cancel.
    void estimateLabelsKeepApart_data()
    {
        QTest::addColumn<int>("pixels");
        QTest::addColumn<int>("percent");
        QTest::addColumn<double>("elapsedDays");
        QTest::addColumn<QString>("estimate");
        for (int pixels : {11, 16, 24}) {
            const QByteArray size = QByteArray::number(pixels) + " px: ";
            QTest::newRow(size + "unknown") << pixels << 0 << kHour << "<unknown>";
            QTest::newRow(size + "seconds") << pixels << 100 << kHour << "0 seconds";
            QTest::newRow(size + "minutes") << pixels << 50 << 3599.0 / 86400 << "59 minutes, 59 seconds";
            QTest::newRow(size + "days") << pixels << 1 << 2.0 << "198 days, 0 hours";
        }
    }

    void estimateLabelsKeepApart()
    {
        QFETCH(int, pixels);
        QFETCH(int, percent);
        QFETCH(double, elapsedDays);
        QFETCH(QString, estimate);
        TFakeClock clock;
        TKivProgressDialog dialog;
        QFont font = dialog.font();
        font.setPixelSize(pixels);
        dialog.setFont(font);
        dialog.SetMax64(100);
        dialog.SetShowTimeEstimate(true);
        dialog.Show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        clock.Now = kShownAt + elapsedDays;
        dialog.SetPosition64(percent);
        QCOMPARE(dialog.lblEstTimeRemaining->text(), estimate);
        QCoreApplication::processEvents(); // the layout settles

        const QLabel* caption = dialog.lblEstTimeRemainText;
        const QLabel* value = dialog.lblEstTimeRemaining;
        for (const QLabel* label : {caption, value}) {
            QVERIFY2(label->width() >= label->sizeHint().width(), qPrintable(label->objectName()));
            QVERIFY2(label->height() >= label->sizeHint().height(), qPrintable(label->objectName()));
            QVERIFY2(dialog.pnlProgressBar->rect().contains(label->geometry()), qPrintable(label->objectName()));
            QVERIFY(!label->geometry().intersects(dialog.pnlProgressBarPlaceholder->geometry()));
        }
        QVERIFY(!caption->geometry().intersects(value->geometry()));
        QVERIFY(!value->geometry().intersects(dialog.pbCancel->geometry()));
        QVERIFY(value->x() >= 140);
        QVERIFY(dialog.pnlProgressBar->rect().contains(dialog.pbCancel->geometry()));
        if (pixels == 11 && estimate.size() <= 22)
            QCOMPARE(dialog.size(), QSize(383, 72)); // the designed window
    }

    // Restoring the window from the task bar is no new start: the estimate
    // keeps measuring from the first showing.
    void restoringTheWindowKeepsTheStartTime()
    {
        TFakeClock clock;
        TKivProgressDialog dialog;
        dialog.SetMax64(100);
        dialog.SetShowTimeEstimate(true);
        dialog.Show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        QCOMPARE(dialog.StartTime(), kShownAt);
        clock.Now = kShownAt + kHour;
        dialog.setWindowState(Qt::WindowMinimized);
        dialog.setWindowState(Qt::WindowNoState);
        QVERIFY(dialog.isVisible());
        QCOMPARE(dialog.StartTime(), kShownAt);
        dialog.SetPosition64(25);
        QCOMPARE(dialog.lblEstTimeRemaining->text(), QStringLiteral("3 hours, 0 minutes"));
    }

    void percentageFollowsTheRange_data()
    {
        QTest::addColumn<qlonglong>("minValue");
        QTest::addColumn<qlonglong>("maxValue");
        QTest::addColumn<qlonglong>("position");
        QTest::addColumn<bool>("countDown");
        QTest::addColumn<int>("percent");

        QTest::newRow("at the start") << 0LL << 1000LL << 0LL << false << 0;
        QTest::newRow("at the end") << 0LL << 1000LL << 1000LL << false << 100;
        QTest::newRow("truncates") << 0LL << 3LL << 2LL << false << 66;
        QTest::newRow("beyond the end is full") << 0LL << 1000LL << 5000LL << false << 100;
        QTest::newRow("below the start is empty") << 0LL << 1000LL << -7LL << false << 0;
        QTest::newRow("nonzero minimum") << 100LL << 200LL << 150LL << false << 50;
        QTest::newRow("64-bit drive sizes") << 0LL << 64LL * 1024 * 1024 * 1024 * 1024 << 16LL * 1024 * 1024 * 1024 * 1024
                                            << false << 25;
        // Times 100 this would overflow 64 bits.
        QTest::newRow("huge range") << 0LL << (1LL << 62) << (3LL << 60) << false << 75;
        QTest::newRow("nothing remaining") << 0LL << 1000LL << 0LL << true << 100;
        QTest::newRow("everything remaining") << 0LL << 1000LL << 1000LL << true << 0;
        QTest::newRow("a quarter remaining") << 0LL << 1000LL << 250LL << true << 75;
    }

    void percentageFollowsTheRange()
    {
        QFETCH(qlonglong, minValue);
        QFETCH(qlonglong, maxValue);
        QFETCH(qlonglong, position);
        QFETCH(bool, countDown);
        QFETCH(int, percent);
        // The callers set the range in different orders; each must give the same bar.
        for (int order = 0; order < 2; ++order) {
            TKivProgressDialog dialog;
            if (order == 0) {
                dialog.SetMin64(minValue);
                dialog.SetMax64(maxValue);
            } else {
                dialog.SetMax64(maxValue);
                dialog.SetMin64(minValue);
            }
            if (countDown)
                dialog.SetRemaining64(position);
            else
                dialog.SetPosition64(position);
            QCOMPARE(Percent(dialog), percent);
        }
    }

    void steppingReachesTheEnd_data()
    {
        QTest::addColumn<qlonglong>("maxValue");
        QTest::addColumn<QList<int>>("percents");
        QTest::newRow("one") << 1LL << QList<int>{100};
        QTest::newRow("three") << 3LL << QList<int>{33, 66, 100};
        QList<int> thousand;
        for (int step = 1; step <= 1000; ++step)
            thousand.append(step / 10);
        QTest::newRow("thousand") << 1000LL << thousand;
    }

    void steppingReachesTheEnd()
    {
        QFETCH(qlonglong, maxValue);
        QFETCH(QList<int>, percents);
        TKivProgressDialog dialog;
        dialog.SetMax64(maxValue);
        QList<int> seen;
        for (qsizetype step = 0; step < percents.size(); ++step) {
            dialog.StepPosition64();
            seen.append(Percent(dialog));
        }
        QCOMPARE(seen, percents);
        QCOMPARE(dialog.Position64(), maxValue);
    }

    void timeEstimate_data()
    {
        QTest::addColumn<int>("percent");
        QTest::addColumn<double>("elapsedDays");
        QTest::addColumn<QString>("estimate");
        QTest::addColumn<int>("pass");
        QTest::addColumn<int>("passes");

        QTest::newRow("nothing done yet") << 0 << kHour << "<unknown>" << 1 << 1;
        QTest::newRow("all done") << 100 << kHour << "0 seconds" << 1 << 1;
        QTest::newRow("a quarter after an hour") << 25 << kHour << "3 hours, 0 minutes" << 1 << 1;
        QTest::newRow("a day and three hours") << 25 << 9 * kHour << "1 days, 3 hours" << 1 << 1;
        QTest::newRow("half after ninety seconds") << 50 << 90.0 / 86400 << "1 minutes, 30 seconds" << 1 << 1;
        QTest::newRow("a tenth after a second") << 10 << 1.0 / 86400 << "9 seconds" << 1 << 1;
        QTest::newRow("rounds to the millisecond") << 50 << 59.9996 / 86400 << "1 minutes, 0 seconds" << 1 << 1;
        // An erase runs the range once per pass in one window: the estimate
        // covers the passes to come, not only the one under way (which at a
        // pass's start would take all the time so far for one percent).
        QTest::newRow("pass 9 of 35 begins") << 0 << 12.0 / 86400 << "40 seconds" << 9 << 35;
        QTest::newRow("a percent into pass 9") << 1 << 12.015 / 86400 << "40 seconds" << 9 << 35;
        QTest::newRow("half the last of three") << 50 << 50.0 / 86400 << "10 seconds" << 3 << 3;
        QTest::newRow("first of 9999") << 50 << 1.0 / 86400 << "5 hours, 33 minutes" << 1 << 9999;
    }

    void timeEstimate()
    {
        QFETCH(int, percent);
        QFETCH(double, elapsedDays);
        QFETCH(QString, estimate);
        QFETCH(int, pass);
        QFETCH(int, passes);
        TFakeClock clock;
        TKivProgressDialog dialog;
        dialog.SetMax64(1000);
        dialog.SetShowTimeEstimate(true);
        dialog.Show();
        dialog.SetPass(pass, passes);
        QCOMPARE(dialog.StartTime(), kShownAt);
        clock.Now = kShownAt + elapsedDays;
        dialog.SetPosition64(percent * 10);
        QCOMPARE(Percent(dialog), percent);
        QCOMPARE(dialog.lblEstTimeRemaining->text(), estimate);
    }

    // What the command line's progress line tells beside the bar, a pointer
    // or a screen reader finds in the window.
    void figuresInTheTooltip_data()
    {
        QTest::addColumn<int>("unit");
        QTest::addColumn<qlonglong>("total");
        QTest::addColumn<qlonglong>("position");
        QTest::addColumn<int>("pass");
        QTest::addColumn<int>("passes");
        QTest::addColumn<double>("elapsedSeconds");
        QTest::addColumn<QString>("figures");
        constexpr qlonglong kMiB = 1048576;
        QTest::newRow("bytes") << int(TProgressUnit::puBytes) << 200 * kMiB << 50 * kMiB << 1 << 1 << 2.0
                               << "25%, 50.0 MiB of 200.0 MiB, 25.0 MiB/s";
        QTest::newRow("no time passed yet") << int(TProgressUnit::puBytes) << 200 * kMiB << 50 * kMiB << 1 << 1
                                            << 0.0 << "25%, 50.0 MiB of 200.0 MiB";
        // 250 MiB written in 10 seconds over two passes.
        QTest::newRow("second of three passes") << int(TProgressUnit::puBytes) << 200 * kMiB << 50 * kMiB << 2 << 3
                                                << 10.0 << "25%, 50.0 MiB of 200.0 MiB, 25.0 MiB/s";
        QTest::newRow("files") << int(TProgressUnit::puFiles) << 12LL << 3LL << 1 << 1 << 2.0
                               << "25%, 3 of 12 files, 1.5 files/s";
    }

    void figuresInTheTooltip()
    {
        QFETCH(int, unit);
        QFETCH(qlonglong, total);
        QFETCH(qlonglong, position);
        QFETCH(int, pass);
        QFETCH(int, passes);
        QFETCH(double, elapsedSeconds);
        QFETCH(QString, figures);
        TFakeClock clock;
        TKivProgressDialog dialog;
        dialog.SetUnit(TProgressUnit(unit));
        dialog.SetMax64(total);
        dialog.SetShowTimeEstimate(true);
        dialog.Show();
        dialog.SetPass(pass, passes);
        clock.Now = kShownAt + elapsedSeconds / 86400;
        dialog.SetPosition64(position);
        QCOMPARE(dialog.toolTip(), figures);
        QCOMPARE(dialog.accessibleDescription(), figures);
    }

    // Window managers cut a caption that does not fit their title bar in the
    // middle, so that an erase's brackets no longer match. The window widens
    // for the whole caption and stays as wide while the passes count.
    void aLongCaptionWidensTheWindow()
    {
        TKivProgressDialog dialog;
        dialog.Show();
        const QString caption = "Shredding (Gutmann (35 pass) pass 9/35) \\\\.\\G:";
        dialog.SetCaption(caption.toStdString());
        QFont titleFont = QGuiApplication::font();
        titleFont.setBold(true);
        const int wide = dialog.width();
        QVERIFY(wide > 383);
        // Room for the caption in a bold title face, the icon and the buttons.
        QVERIFY(wide >= QFontMetrics(titleFont).horizontalAdvance(caption) + 3 * 24);
        dialog.SetCaption("Shredding (Gutmann (35 pass) pass 10/35) \\\\.\\G:");
        dialog.SetCaption("Progress");
        QVERIFY(dialog.width() >= wide);
    }

    void estimateWaitsForTimeToPass()
    {
        TFakeClock clock;
        TKivProgressDialog dialog;
        dialog.SetMax64(100);
        dialog.SetShowTimeEstimate(true);
        dialog.Show();
        clock.Now = kShownAt + kHour;
        dialog.SetPosition64(25);
        QCOMPARE(dialog.lblEstTimeRemaining->text(), QStringLiteral("3 hours, 0 minutes"));
        // No time has passed since showing: the label keeps what it said.
        clock.Now = kShownAt;
        dialog.SetPosition64(50);
        QCOMPARE(Percent(dialog), 50);
        QCOMPARE(dialog.lblEstTimeRemaining->text(), QStringLiteral("3 hours, 0 minutes"));
        // Without the estimate shown, nothing is computed.
        dialog.SetShowTimeEstimate(false);
        clock.Now = kShownAt + 2 * kHour;
        dialog.SetPosition64(75);
        QCOMPARE(dialog.lblEstTimeRemaining->text(), QStringLiteral("3 hours, 0 minutes"));
    }

    void emptyRangeChangesNothingAndProcessesNoEvents()
    {
        TKivProgressDialog dialog;
        dialog.SetShowTimeEstimate(true);
        bool pendingRan = false;
        QTimer::singleShot(0, &dialog, [&] { pendingRan = true; });
        dialog.SetRemaining64(3);
        dialog.SetPosition64(500);
        dialog.StepPosition64();
        QCOMPARE(Percent(dialog), 0);
        QCOMPARE(dialog.lblEstTimeRemaining->text(), QStringLiteral("<unknown>"));
        QVERIFY(!pendingRan);
        // Any update with a range processes pending events.
        dialog.SetMax64(1000);
        QVERIFY(pendingRan);
        QCOMPARE(Percent(dialog), 50);
    }

    // Engines report every block, and a block may be 512 bytes: painting and
    // processing events each time would cost more than the copy.
    void updatesWithinThePumpIntervalNeitherPaintNorProcessEvents()
    {
        SetPumpInterval(std::chrono::milliseconds(50));
        TKivProgressDialog dialog;
        dialog.SetMax64(1000000);
        dialog.Show();
        dialog.SetPosition64(1);
        bool pendingRan = false;
        QTimer::singleShot(0, &dialog, [&] { pendingRan = true; });
        for (int position = 2; position < 100000; position += 100)
            dialog.SetPosition64(position);
        QVERIFY(!pendingRan);
        QCOMPARE(Percent(dialog), 9); // the bar moves; the window shows it at its pace
        dialog.SetPosition64(1000000); // a full bar shows at once
        QVERIFY(pendingRan);
    }

    void cancelRaisesTheFlagAndKeepsTheWindow_data()
    {
        QTest::addColumn<int>("how");
        QTest::newRow("click") << 0;
        QTest::newRow("enter") << 1;
        QTest::newRow("escape") << 2;
    }

    void cancelRaisesTheFlagAndKeepsTheWindow()
    {
        QFETCH(int, how);
        TKivProgressDialog dialog;
        dialog.SetMax64(10);
        dialog.Show();
        dialog.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&dialog));
        QVERIFY(!dialog.CancelRequested());
        if (how == 0)
            QTest::mouseClick(dialog.pbCancel, Qt::LeftButton);
        else
            QTest::keyClick(&dialog, how == 1 ? Qt::Key_Return : Qt::Key_Escape);
        QVERIFY(dialog.CancelRequested());
        QVERIFY(!dialog.pbCancel->isEnabled());
        QVERIFY(dialog.isVisible());
        // The operation goes on updating until it reads the flag; nothing resets it.
        dialog.SetPosition64(5);
        QTest::keyClick(&dialog, Qt::Key_Escape);
        QVERIFY(dialog.isVisible());
        QVERIFY(dialog.CancelRequested());
        // Asking the window to close is a Cancel too, and it stays open.
        dialog.close();
        QVERIFY(dialog.isVisible());
    }

    void qtHostGivesEnginesRealWindows()
    {
        TQtEngineHost host;
        auto progress = host.CreateProgress();
        auto* dialog = dynamic_cast<TKivProgressDialog*>(progress.get());
        QVERIFY(dialog);
        progress->SetMax64(4);
        progress->SetPosition64(1);
        QCOMPARE(Percent(*dialog), 25);

        // A job's windows belong to the dialog that runs it, whichever window is active.
        QDialog running;
        {
            const TJobOwner owner(&running);
            const auto owned = host.CreateProgress();
            QCOMPARE(dynamic_cast<QWidget*>(owned.get())->parentWidget(), &running);
        }
        QCOMPARE(TJobOwner::Current(), nullptr);

        host.BeginBusyCursor();
        QVERIFY(QApplication::overrideCursor());
        QCOMPARE(QApplication::overrideCursor()->shape(), Qt::WaitCursor);
        host.EndBusyCursor();
        QVERIFY(!QApplication::overrideCursor());
    }

    void qtHostAsksWithAMessageBox_data()
    {
        QTest::addColumn<int>("type");
        QTest::addColumn<QString>("title");
        QTest::addColumn<int>("press");
        QTest::addColumn<int>("result");
        QTest::newRow("yes") << int(mtConfirmation) << "Confirm" << int(QMessageBox::Yes) << int(mrYes);
        QTest::newRow("no") << int(mtWarning) << "Warning" << int(QMessageBox::No) << int(mrNo);
        QTest::newRow("cancel") << int(mtError) << "Error" << int(QMessageBox::Cancel) << int(mrCancel);
        QTest::newRow("escape") << int(mtInformation) << "Information" << -1 << int(mrCancel);
    }

    void qtHostAsksWithAMessageBox()
    {
        QFETCH(int, type);
        QFETCH(QString, title);
        QFETCH(int, press);
        QFETCH(int, result);
        TQtEngineHost host;
        QString shownTitle, shownText;
        WhenModalShows([&](QWidget* window) {
            auto* box = qobject_cast<QMessageBox*>(window);
            QVERIFY(box);
            shownTitle = box->windowTitle();
            shownText = box->text();
            QCOMPARE(box->textFormat(), Qt::PlainText);
            if (press < 0)
                QTest::keyClick(box, Qt::Key_Escape);
            else
                box->button(QMessageBox::StandardButton(press))->click();
        });
        const int answer = host.ShowMessage("Overwrite <E:>?\r\n\r\nAll data will be lost.",
                                            TMsgDlgType(type), Buttons({mbYes, mbNo, mbCancel}));
        QCOMPARE(answer, result);
        QCOMPARE(shownTitle, title);
        QCOMPARE(shownText, QStringLiteral("Overwrite <E:>?\n\nAll data will be lost."));
    }

    // Only the buttons a message can carry appear, and each answers with its
    // own result; Close (for mbAbort) answers 8, as the system's Close does.
    void qtHostShowsOnlyMessageButtons_data()
    {
        QTest::addColumn<uint>("buttons");
        QTest::addColumn<int>("shown");
        QTest::addColumn<int>("press");
        QTest::addColumn<int>("result");
        const uint all = Buttons({mbYes, mbNo, mbOK, mbCancel, mbAbort, mbRetry, mbIgnore, mbAll, mbNoToAll,
                                  mbYesToAll, mbHelp});
        const int six = QMessageBox::Yes | QMessageBox::No | QMessageBox::Ok | QMessageBox::Cancel |
                        QMessageBox::Close | QMessageBox::Retry;
        QTest::newRow("the whole set: close") << all << six << int(QMessageBox::Close) << 8;
        QTest::newRow("the whole set: retry") << all << six << int(QMessageBox::Retry) << int(mrRetry);
        QTest::newRow("the whole set: ok") << all << six << int(QMessageBox::Ok) << int(mrOk);
        QTest::newRow("abort alone") << Buttons({mbAbort}) << int(QMessageBox::Close) << int(QMessageBox::Close) << 8;
        QTest::newRow("none that can show: OK")
            << Buttons({mbIgnore, mbYesToAll, mbNoToAll, mbAll, mbHelp}) << int(QMessageBox::Ok)
            << int(QMessageBox::Ok) << int(mrOk);
    }

    void qtHostShowsOnlyMessageButtons()
    {
        QFETCH(uint, buttons);
        QFETCH(int, shown);
        QFETCH(int, press);
        QFETCH(int, result);
        TQtEngineHost host;
        int seen = 0;
        WhenModalShows([&](QWidget* window) {
            auto* box = qobject_cast<QMessageBox*>(window);
            QVERIFY(box);
            seen = int(box->standardButtons());
            box->button(QMessageBox::StandardButton(press))->click();
        });
        QCOMPARE(host.ShowMessage("Something happened.", mtWarning, buttons), result);
        QCOMPARE(seen, shown);
    }

    // A question asked before data is overwritten has No as its default:
    // Enter (or Space on the focused button) never overwrites a card.
    void questionsDefaultToNo_data()
    {
        QTest::addColumn<int>("type");
        QTest::addColumn<uint>("buttons");
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("result");
        QTest::newRow("confirmation, Enter") << int(mtConfirmation) << Buttons({mbYes, mbNo}) << int(Qt::Key_Return)
                                             << int(mrNo);
        QTest::newRow("warning, Enter") << int(mtWarning) << Buttons({mbYes, mbNo}) << int(Qt::Key_Return) << int(mrNo);
        QTest::newRow("warning, Space") << int(mtWarning) << Buttons({mbYes, mbNo}) << int(Qt::Key_Space) << int(mrNo);
        QTest::newRow("with Cancel, Enter") << int(mtConfirmation) << Buttons({mbYes, mbNo, mbCancel})
                                            << int(Qt::Key_Return) << int(mrNo);
        QTest::newRow("information, Enter") << int(mtInformation) << Buttons({mbOK}) << int(Qt::Key_Return)
                                            << int(mrOk);
    }

    void questionsDefaultToNo()
    {
        QFETCH(int, type);
        QFETCH(uint, buttons);
        QFETCH(int, key);
        QFETCH(int, result);
        TQtEngineHost host;
        bool keyAnswered = false;
        WhenModalShows([&](QWidget* window) {
            (void)QTest::qWaitFor([&] { return window->focusWidget() != nullptr; });
            QTest::keyClick(window->focusWidget() ? window->focusWidget() : window, Qt::Key(key));
            keyAnswered = !window->isVisible();
            // A key that answered nothing fails the test instead of waiting for ever.
            if (!keyAnswered)
                qobject_cast<QDialog*>(window)->reject();
        });
        QCOMPARE(host.ShowMessage("Are you sure you wish to proceed?", TMsgDlgType(type), buttons), result);
        QVERIFY(keyAnswered);
    }

    // A question whose Yes keeps the data safe names Yes: Enter says Yes there.
    void aQuestionMayNameItsDefault()
    {
        TQtEngineHost host;
        QString defaultText;
        WhenModalShows([&](QWidget* window) {
            auto* box = qobject_cast<QMessageBox*>(window);
            QVERIFY(box && box->defaultButton());
            defaultText = box->defaultButton()->text();
            QTest::keyClick(box->focusWidget() ? box->focusWidget() : box, Qt::Key_Return);
        });
        QCOMPARE(host.ShowQuestion("Decompress it?", mtConfirmation, Buttons({mbYes, mbNo, mbCancel}), mbYes), int(mrYes));
        QCOMPARE(defaultText, QStringLiteral("&Yes"));
    }

    // The report window shows each file by its long path; one that no
    // longer exists shows as an empty line.
    void qtHostListsFiles()
    {
        testsupport::TTempDir dir;
        testsupport::WriteFileBytes(dir / "a.txt", {});
        testsupport::WriteFileBytes(dir / "b.txt", {});
        TQtEngineHost host;
        QStringList listed;
        QString title;
        WhenModalShows([&](QWidget* window) {
            title = window->findChild<QLabel*>("lblTitle")->text();
            auto* list = window->findChild<QListWidget*>("lbFiles");
            for (int i = 0; i < list->count(); ++i)
                listed.append(list->item(i)->text());
            QTest::keyClick(window, Qt::Key_Return);
        });
        host.ShowFileList("Files whose slack could not be overwritten", {dir / "a.txt", dir / "gone.txt", dir / "b.txt"});
        QCOMPARE(title, QStringLiteral("Files whose slack could not be overwritten"));
        QCOMPARE(listed, (QStringList{QString::fromStdString(dir / "a.txt"), QString(),
                                      QString::fromStdString(dir / "b.txt")}));
    }
};

int RunProgressDialogTests(int argc, char** argv)
{
    ProgressDialogTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "ProgressDialogTest.moc"
