// The speed chart window under a real window manager (openbox on Xvfb),
// which the offscreen platform cannot show. The faults: a chart window that
// is not its dialog's (so a window manager may keep it behind the dialog,
// and Qt drops its input while the dialog runs modally), that opens behind
// the dialog or without the focus, or whose buttons a real click does not
// reach. DW_SCREENSHOT_DIR=/some/folder keeps a picture of it.
#include "app/Application.h"
#include "forms/form_VerifyCapacity.h"
#include "support/QtScriptedHost.h"
#include "support/TestSupport.h"
#include "ui/X11Support.h"
#include "verify/VerifyFixtures.h"

#include <QComboBox>
#include <QElapsedTimer>
#include <QPushButton>
#include <QTest>

#include <cstdio>
#include <functional>
#include <optional>

using namespace testsupport;
using namespace x11test;

namespace {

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

} // namespace

class SpeedChartWindowTest : public QObject {
    Q_OBJECT
private slots:
    void chartWindowBelongsToItsDialogAndTakesClicks()
    {
        if (const auto why = WindowManagerUnavailable()) {
            if (InCI())
                QFAIL(qPrintable("CI must run this test, but: " + *why));
            QSKIP(qPrintable(*why));
        }
        verifytest::TVirtualCard card(64 * verifytest::kMiB);
        TQtScriptedHost host;
        TfrmVerifyCapacity form;
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        form.cbDrive->setCurrentIndex(0);
        host.Answer({mrYes, mrOk});
        QTest::mouseClick(form.pbVerify, Qt::LeftButton);
        QVERIFY(form.pbChart->isEnabled());

        QVERIFY(WaitFor([&] { return ActiveWindow() == XWindowOf(&form); }));
        QCOMPARE(RealClick(form.pbChart), QString());
        QVERIFY2(WaitFor([&] { return form.ChartWindow() != nullptr; }), "the click opened the chart");
        TfrmSpeedChart* chart = form.ChartWindow();
        QVERIFY(QTest::qWaitForWindowExposed(chart));
        QCOMPARE(TransientFor(chart), XWindowOf(&form));
        QVERIFY2(WaitFor([&] { return ActiveWindow() == XWindowOf(chart); }), "the chart has the focus");
        QVERIFY2(WaitFor([&] { return StackedAbove(chart, &form); }), "the chart is above its dialog");
        QTest::qWait(100); // painted before the picture
        SaveScreen("speed-chart");

        // Resized by the user, the chart is laid out for the new size.
        chart->resize(chart->width() + 120, chart->height() + 80);
        QVERIFY(WaitFor([&] { return chart->imChart->Drawing().Width == chart->imChart->width(); }));

        QCOMPARE(RealClick(chart->pbClose), QString());
        QVERIFY2(WaitFor([&] { return !chart->isVisible(); }), "Close reached the chart window");
        QVERIFY(form.isVisible());
    }
};

int main(int argc, char** argv)
{
    if (const auto status = ExitWithoutDisplay())
        return *status;
    TApplication app(argc, argv);
    std::optional<TOpenbox> openbox;
    if (!StartOpenboxWhereAvailable(openbox))
        return 1;
    SpeedChartWindowTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "SpeedChartWindowTest.moc"
