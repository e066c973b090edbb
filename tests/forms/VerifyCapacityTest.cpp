// The verify dialog overwrites a whole card on one click. Its faults: a run
// that starts without a drive or without a Yes, a report that loses an
// earlier run or saves less than it shows, a Save offered before there is
// anything to save, a dialog closed or restarted under a running test, a
// Cancel that leaves the dialog greyed. These tests drive the real dialog on
// a virtual drive, with real progress windows.
#include "app/Application.h"
#include "engine/HostMessages.h"
#include "forms/form_VerifyCapacity.h"
#include "support/QtScriptedHost.h"
#include "support/TestSupport.h"
#include "ui/KivFileDialogs.h"
#include "ui/KivProgressDlg.h"
#include "verify/VerifyFixtures.h"
#include "verify/VerifyJob.h"
#include "verify/SpeedChart.h"

#include <QCheckBox>
#include <QComboBox>
#include <QImage>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QTextEdit>
#include <QTimer>

#include <algorithm>
#include <ctime>
#include <filesystem>
#include <sys/stat.h>

using namespace testsupport;
using namespace verifytest;

namespace {

// Form is made through its member initializer, after Host, because of declaration order.
struct TDialog {
    TQtScriptedHost Host;
    std::unique_ptr<TfrmVerifyCapacity> Form = std::make_unique<TfrmVerifyCapacity>(nullptr);

    TDialog() { Form->show(); }

    // Picks the last entry starting with the letter; with no match the index is left unchanged.
    void ChooseDrive(char letter)
    {
        for (int i = 0; i < Form->cbDrive->count(); ++i)
            if (Form->cbDrive->itemText(i).startsWith(QChar(letter)))
                Form->cbDrive->setCurrentIndex(i);
    }

    void Verify() { QTest::mouseClick(Form->pbVerify, Qt::LeftButton); }

    std::vector<std::string> Texts() const { return Host.MessageTexts(); }

    // Counts report lines exactly equal to the E: heading, so one line per run that started.
    size_t Runs() const
    {
        const auto lines = Form->ReportLines();
        return static_cast<size_t>(std::count(lines.begin(), lines.end(), "Verifying capacity of drive: E:"));
    }

    // True only when every sign of a run is gone: not busy, no progress window shown, the buttons
    // and drive box enabled, and the report read-only again.
    bool Idle() const
    {
        return !Form->Busy() && !TQtScriptedHost::ShownProgress() && Form->pbVerify->isEnabled() &&
               Form->pbClose->isEnabled() && Form->cbDrive->isEnabled() && Form->reReport->isReadOnly();
    }
};

// Answers the save dialog with a file name, as a user would.
struct TSaveAs {
    // Installs a runner for every TKivOpenDialog until destruction. It records that the dialog was
    // asked, with its filter and offered name, then answers with fileName. An empty name returns
    // false, as a cancelled dialog would.
    explicit TSaveAs(std::string fileName)
    {
        TKivOpenDialog::SetRunner([this, fileName](TKivOpenDialog& dialog) {
            Asked = true;
            Filter = dialog.Filter;
            Offered = dialog.FileName;
            dialog.FileName = fileName;
            return !fileName.empty();
        });
    }
    // Clears the runner, so later dialogs run without this object's captured pointer.
    ~TSaveAs() { TKivOpenDialog::SetRunner(nullptr); }
    bool Asked = false;
    // Starts as "unset" so an empty filter set by the dialog is told apart from no call at all.
    std::string Filter = "unset";
    std::string Offered;
};

// Scans the grabbed widget for any strongly red pixel and stops at the first. For example,
// (200,40,40) counts, while (200,100,40) fails the green limit of 90.
bool PaintsRed(QWidget* widget)
{
    const QImage image = widget->grab().toImage();
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (const QColor c = image.pixelColor(x, y); c.red() > 150 && c.green() < 90 && c.blue() < 90)
                return true;
    return false;
}

// Appends "\n" after every line, the last included: {"a","b"} gives "a\nb\n". The saved report
// must match this exactly.
std::string TextOf(const std::vector<std::string>& lines)
{
    std::string text;
    for (const auto& line : lines)
        text += line + "\n";
    return text;
}

} // namespace

class VerifyCapacityTest : public QObject {
    Q_OBJECT
private slots:
    void showsFreshOnEveryShowing()
    {
        TVirtualCard card(4 * kMiB);
        TDialog dialog;
        auto& form = *dialog.Form;
        QCOMPARE(form.windowTitle(), QStringLiteral("Verify Capacity"));
        QCOMPARE(form.cbDrive->count(), 1);
        // One virtual 4 MiB card gives one entry, shown as letter, size and label.
        QCOMPARE(form.cbDrive->itemText(0), QStringLiteral("E: [4 MB] CARD"));
        QCOMPARE(form.cbDrive->currentIndex(), -1);
        QVERIFY(form.ckQuickCheck->isChecked());
        QVERIFY(!form.pbSave->isEnabled());
        QVERIFY(form.reReport->toPlainText().isEmpty() && form.reReport->isReadOnly());
        QVERIFY(form.pbVerify->isDefault());
        // The buddies let each label's mnemonic move focus to the drive box and to the report.
        QCOMPARE(form.Label2->buddy(), form.cbDrive);
        QCOMPARE(form.Label3->buddy(), form.reReport);
        QVERIFY2(PaintsRed(form.Label5), "the warning is drawn in red");
        QVERIFY(form.width() >= 372 && form.height() >= 453);

        // The report box grows with the window; Save and Close keep to its lower right.
        const QSize report = form.reReport->size();
        // Growing the window by 200 by 150 must widen the report by exactly 200 and heighten it by
        // at least 150.
        form.resize(form.width() + 200, form.height() + 150);
        QCoreApplication::processEvents();
        // (Wider, the wrapped labels need fewer lines and leave it more height.)
        QCOMPARE(form.reReport->width(), report.width() + 200);
        QVERIFY(form.reReport->height() >= report.height() + 150);
        // Close's right edge lines up with the report's, with Save left of it on the same row,
        // below the report.
        QCOMPARE(form.pbClose->geometry().right(), form.reReport->geometry().right());
        QVERIFY(form.pbSave->geometry().right() < form.pbClose->x());
        QCOMPARE(form.pbSave->y(), form.pbClose->y());
        QVERIFY(form.pbClose->y() > form.reReport->geometry().bottom());

        // Shown again: quick check ticked, report empty, Save disabled.
        form.ckQuickCheck->setChecked(false);
        form.reReport->setPlainText("old");
        form.hide();
        form.show();
        QVERIFY(form.ckQuickCheck->isChecked());
        QVERIFY(form.reReport->toPlainText().isEmpty());
        QVERIFY(!form.pbSave->isEnabled());
    }

    void verifyWithoutADriveOnlyComplains()
    {
        TVirtualCard card(4 * kMiB);
        TDialog dialog;
        dialog.Host.Answer({mrOk});
        dialog.Verify();
        // With no drive chosen, the only result is this error: no progress window and an empty
        // report.
        QCOMPARE(dialog.Texts(), std::vector<std::string>{"Please select which drive you wish to verify."});
        QCOMPARE(dialog.Host.Messages()[0].Type, mtError);
        QCOMPARE(dialog.Host.ProgressWindowsCreated(), 0);
        QVERIFY(dialog.Form->reReport->toPlainText().isEmpty());
    }

    void noAtTheQuestionWritesNothing()
    {
        TVirtualCard card(4 * kMiB);
        const auto before = ReadFileBytes(card.File);
        TDialog dialog;
        dialog.ChooseDrive('E');
        dialog.Host.Answer({mrNo});
        dialog.Verify();
        // The expected text is built from the same VerifyConfirmationText the dialog asks with,
        // unwrapped as the host records it.
        QCOMPARE(dialog.Texts(), std::vector<std::string>{UnwrapMessageText(VerifyConfirmationText('E'))});
        QCOMPARE(dialog.Host.Messages()[0].Type, mtWarning);
        QCOMPARE(dialog.Host.Messages()[0].Buttons, Buttons({mbYes, mbNo}));
        QCOMPARE(dialog.Host.ProgressWindowsCreated(), 0);
        QVERIFY(dialog.Form->reReport->toPlainText().isEmpty());
        QVERIFY(!dialog.Form->pbSave->isEnabled());
        // The card's bytes equal the copy taken before, so answering No wrote nothing.
        QVERIFY(ReadFileBytes(card.File) == before);
    }

    void runsAccumulateAndSaveWritesThemAll()
    {
        TScopedEnv c("LC_ALL", "C");
        TVirtualCard card(4 * kMiB);
        TDialog dialog;
        dialog.ChooseDrive('E');
        dialog.Host.Answer({mrYes, mrOk});
        dialog.Verify();
        QCOMPARE(dialog.Texts().back(),
                 UnwrapMessageText("Operation complete. \r\n\r\nPlease see analysis report for full results."));
        QVERIFY(dialog.Form->pbSave->isEnabled());
        QVERIFY(dialog.Idle());
        const auto first = dialog.Form->ReportLines();
        QCOMPARE(first.front(), std::string("Verifying capacity of drive: E:"));
        // The first report holds at least six blank lines.
        QVERIFY(std::count(first.begin(), first.end(), "") >= 6);

        // The second run, thorough, follows the first in the same box.
        dialog.Form->ckQuickCheck->setChecked(false);
        dialog.Host.Answer({mrYes, mrOk});
        dialog.Verify();
        const auto both = dialog.Form->ReportLines();
        QCOMPARE(dialog.Runs(), size_t{2});
        // The first run's lines are a prefix of the combined report, so the second run only
        // appended.
        QVERIFY(std::equal(first.begin(), first.end(), both.begin()));
        const std::string quickNote = "3) Opting to perform a quick check, as opposed to using this utility's more "
                                      "thorough option. This can introduce an error of up to 1MB";
        // The quick-check note appears once: the first run was quick, the second thorough.
        QCOMPARE(std::count(both.begin(), both.end(), quickNote), 1L);
        // After the thorough run, the card holds the pattern PatternOnMedium gives for 4 MiB in
        // 512-byte units.
        QCOMPARE(ReadFileBytes(card.File), PatternOnMedium(4 * kMiB, 512));

        // Save writes every line shown, replacing a longer file.
        TTempDir out;
        // The 100000-byte file is longer than the report. A save that did not truncate would leave
        // trailing 'x' bytes and fail the compare at 846.
        WriteFileBytes(out / "report.txt", std::vector<uint8_t>(100000, 'x'));
        TSaveAs saveAs(out / "report.txt");
        QTest::mouseClick(dialog.Form->pbSave, Qt::LeftButton);
        QVERIFY(saveAs.Asked);
        // The report save asks with an empty filter, unlike the chart save, which offers *.svg and
        // *.png.
        QCOMPARE(saveAs.Filter, std::string());
        const auto saved = ReadFileBytes(out / "report.txt");
        QCOMPARE(std::string(saved.begin(), saved.end()), TextOf(both));
    }

    // Save offers a name that tells the drive and the day, and writes only
    // into a regular file: a folder, a pipe or a link (which could point at a
    // disk) is refused with the reason, and nothing is written through it.
    void saveOffersANameAndWritesOnlyARegularFile()
    {
        TScopedEnv c("LC_ALL", "C");
        TVirtualCard card(2 * kMiB);
        TDialog dialog;
        dialog.ChooseDrive('E');
        dialog.Host.Answer({mrYes, mrOk});
        dialog.Verify();

        // Today's local date in %Y-%m-%d form, the same form the offered name carries.
        char today[32];
        const std::time_t now = std::time(nullptr);
        std::strftime(today, sizeof today, "%Y-%m-%d", std::localtime(&now));
        TTempDir out;
        WriteFileBytes(out / "kept.txt", {'k'});
        // The link points at kept.txt; the check at 879 shows nothing was written through it.
        std::filesystem::create_symlink(out / "kept.txt", out / "link.txt");
        std::filesystem::create_directory(out / "folder");
        ::mkfifo((out / "pipe").c_str(), 0600);
        const std::pair<std::string, std::string> refused[] = {{out / "link.txt", "it is a symbolic link"},
                                                               {out / "folder", "it is a folder"},
                                                               {out / "pipe", "it is a pipe"}};
        // Each refused target gets its own TSaveAs and one scripted OK for the refusal message.
        for (const auto& [path, reason] : refused) {
            TSaveAs saveAs(path);
            dialog.Host.Answer({mrOk});
            QTest::mouseClick(dialog.Form->pbSave, Qt::LeftButton);
            QCOMPARE(saveAs.Offered, "verify-E-" + std::string(today) + ".txt");
            QCOMPARE(dialog.Texts().back(), "Unable to save the report to " + path + ": " + reason);
        }
        QCOMPARE(ReadFileBytes(out / "kept.txt"), std::vector<uint8_t>{'k'});
        // Three refused saves still leave the dialog idle.
        QVERIFY(dialog.Idle());
    }

    // The chart window: beside Save only once a run measured something, of
    // the dialog's family and resizable, its chart laid out for its size with
    // both axes painted and a point for every slice of each stage, saved as
    // the PNG or SVG the name asks for.
    void speedChartShowsTheRunsSlicesInAWindowOfItsOwn()
    {
        TScopedEnv c("LC_ALL", "C");
        // 6 MiB gives six slices, hence six points in each series.
        TVirtualCard card(6 * kMiB); // six slices
        TDialog dialog;
        auto& form = *dialog.Form;
        QCOMPARE(form.pbChart->text(), QStringLiteral("Speed c&hart..."));
        QVERIFY(!form.pbChart->isEnabled());
        // The chart button sits on Save's row, to its left.
        QCOMPARE(form.pbChart->y(), form.pbSave->y());
        QVERIFY(form.pbChart->geometry().right() < form.pbSave->x());
        dialog.ChooseDrive('E');
        dialog.Host.Answer({mrYes, mrOk});
        dialog.Verify();
        QVERIFY(form.pbChart->isEnabled());
        // A run that measured speeds ends its report with a "Sustained write " line, and only then
        // is the chart enabled.
        QCOMPARE(form.ReportLines().back().rfind("Sustained write ", 0), size_t{0});

        QTest::mouseClick(form.pbChart, Qt::LeftButton);
        TfrmSpeedChart* chart = form.ChartWindow();
        QVERIFY(chart && chart->isVisible() && !chart->isModal());
        // The chart is a non-modal window parented to the dialog, so it belongs to the dialog's
        // window family.
        QCOMPARE(chart->parentWidget(), static_cast<QWidget*>(&form));
        QCOMPARE(chart->windowTitle(), QStringLiteral("Speed Chart"));
        // After the resize and one event pass, the drawing's width must equal the widget's width,
        // so the layout follows the size.
        chart->resize(720, 540);
        QCoreApplication::processEvents();
        const QImage image = chart->imChart->grab().toImage();
        const TChartDrawing& drawing = chart->imChart->Drawing();
        QCOMPARE(drawing.Width, double(chart->imChart->width()));
        QCOMPARE(drawing.Series.at(0).Points.size(), size_t{6}); // write
        QCOMPARE(drawing.Series.at(1).Points.size(), size_t{6}); // read
        // Looks at the 3×3 pixels around a point and accepts any pixel whose summed channel
        // differences from color are within tolerance. For example, (230,20,20) against
        // (250,10,10) differs by 20+10+10=40, which passes at 40.
        const auto near = [&](double x, double y, const TChartColor& color, int tolerance) {
            for (int dy = -1; dy <= 1; ++dy)
                for (int dx = -1; dx <= 1; ++dx) {
                    const QColor c = image.pixelColor(int(x) + dx, int(y) + dy);
                    if (std::abs(c.red() - color.R) + std::abs(c.green() - color.G) + std::abs(c.blue() - color.B) <=
                        tolerance)
                        return true;
                }
            return false;
        };
        // Read dots are painted last; a write dot may lie under one.
        for (const auto& [x, y] : drawing.Series[1].Points)
            QVERIFY2(near(x, y, kChartRead, 40), "a read point is painted");
        for (const auto& [x, y] : drawing.Series[0].Points)
            QVERIFY2(near(x, y, kChartWrite, 40) || near(x, y, kChartRead, 40), "a write point is painted");
        QVERIFY(drawing.Panels.size() >= 1);
        for (const TChartPanel& panel : drawing.Panels) {
            const double midX = (panel.Left + panel.Right) / 2, midY = (panel.Top + panel.Bottom) / 2;
            // 200 is a loose tolerance: any dark-enough pixel at the panel's left edge, or near
            // the bottom middle, counts as the axis.
            QVERIFY2(near(panel.Left, midY, kChartInk, 200), "the y axis is painted");
            QVERIFY2(near(midX + 3, panel.Bottom, kChartInk, 200), "the x axis is painted");
        }
        QCOMPARE(drawing.Panels[0].XLabels.front(), std::string("0"));
        // The x labels run from "0" to "6 MB", the card's size.
        QCOMPARE(drawing.Panels[0].XLabels.back(), std::string("6 MB"));

        TTempDir out;
        {
            TSaveAs saveAs(out / "chart.png");
            QTest::mouseClick(chart->pbSave, Qt::LeftButton);
            QVERIFY(saveAs.Filter.find("*.svg") != std::string::npos && saveAs.Filter.find("*.png") != std::string::npos);
            QCOMPARE(saveAs.Offered.substr(0, 8), std::string("speed-E-"));
            // Loading with the "PNG" format forced fails on any other format. The size check then
            // shows a real PNG of the chart widget's size was written.
            const QImage png(QString::fromStdString(out / "chart.png"), "PNG");
            QCOMPARE(png.size(), chart->imChart->size());
        }
        {
            TSaveAs saveAs(out / "chart.svg");
            QTest::mouseClick(chart->pbSave, Qt::LeftButton);
            std::string lint;
            // xmllint must accept the SVG as well-formed XML; its output goes to lint.
            QCOMPARE(RunCommand("xmllint --noout " + out / "chart.svg" + " 2>&1", &lint), 0);
        }
        {
            TSaveAs saveAs(out / "chart.txt");
            dialog.Host.Answer({mrOk});
            QTest::mouseClick(chart->pbSave, Qt::LeftButton);
            QCOMPARE(dialog.Texts().back(),
                     "Unable to save the chart to " + out / "chart.txt" + ": name a file ending in .svg or .png");
            // A name ending in neither .svg nor .png is refused with a message and no file is
            // created.
            QVERIFY(!FileExists(out / "chart.txt"));
        }
        // Shown again, the dialog has no chart to offer.
        form.hide();
        form.show();
        QVERIFY(!form.pbChart->isEnabled());
        QVERIFY(!chart->isVisible());
    }

    void runningDialogIsLockedAndCancelEndsTheRun()
    {
        TVirtualCard card(16 * kMiB);
        TDialog dialog;
        dialog.ChooseDrive('E');
        dialog.Host.Answer({mrYes, mrOk});
        bool pressed = false;
        bool lockedMeanwhile = false;
        QTimer presser;
        QObject::connect(&presser, &QTimer::timeout, [&] {
            TKivProgressDialog* progress = TQtScriptedHost::ShownProgress();
            // Acts only once, during stage 2, after reading has passed 1 MiB, so the cancel lands
            // mid-read.
            if (pressed || !progress || progress->windowTitle() != "Stage 2/2: Reading and verifying" ||
                progress->Position64() < kMiB)
                return;
            // Neither Escape nor Close can take the dialog away under the run.
            QTest::keyClick(dialog.Form.get(), Qt::Key_Escape);
            dialog.Form->close();
            // All four must hold at once: still visible, both buttons disabled and Busy() true,
            // despite the Escape and close() just sent.
            lockedMeanwhile = dialog.Form->isVisible() && !dialog.Form->pbVerify->isEnabled() &&
                              !dialog.Form->pbClose->isEnabled() && dialog.Form->Busy();
            QTest::mouseClick(progress->pbCancel, Qt::LeftButton);
            pressed = true;
        });
        presser.start(0);
        dialog.Verify();
        presser.stop();
        QVERIFY(pressed);
        QVERIFY(lockedMeanwhile);
        const auto lines = dialog.Form->ReportLines();
        // The cancelled run ends its report with the cancel line and never reaches a "Verified max
        // bytes" line.
        QCOMPARE(lines.back(), std::string("Operation cancelled by user"));
        QVERIFY(std::none_of(lines.begin(), lines.end(),
                             [](const std::string& line) { return line.rfind("Verified max bytes", 0) == 0; }));
        QCOMPARE(dialog.Texts().back(), std::string("Operation cancelled."));
        // Two progress windows, one per stage, confirm the run reached stage 2 before the cancel.
        QCOMPARE(dialog.Host.ProgressWindowsCreated(), 2);
        QVERIFY(dialog.Idle());
        // Save stays enabled after a cancel, so the partial report can still be saved.
        QVERIFY(dialog.Form->pbSave->isEnabled());
        QVERIFY(dialog.Form->isVisible());
        // Once idle, Escape closes the dialog, which it could not do during the run.
        QTest::keyClick(dialog.Form.get(), Qt::Key_Escape);
        QVERIFY(!dialog.Form->isVisible());
    }
};

int main(int argc, char** argv)
{
    // The application object is created before the test object and lives until qExec returns.
    TApplication app(argc, argv);
    VerifyCapacityTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "VerifyCapacityTest.moc"
