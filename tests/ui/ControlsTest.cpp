// The pieces every dialog is built from. SetControlTreeEnabled is how a
// busy dialog stops re-entry while events are processed: it must reach
// controls on tab pages and in group boxes, keep the containers and the
// report usable, and put everything back. The truncating label must never
// paint past its width.
#include "UiTests.h"

#include "app/Application.h"
#include "ui/ControlTree.h"
#include "ui/KivComCtrls.h"
#include "ui/KivForms.h"
#include "ui/KivFrames.h"
#include "ui/KivStdCtrls.h"
#include "ui/Spin64.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDesktopServices>
#include <QGroupBox>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QSignalSpy>
#include <QTabBar>
#include <QTabWidget>
#include <QTest>
#include <QTextEdit>
#include <QTimer>
#include <QUrl>

// Takes the URLs the desktop would open.
class TUrlRecorder : public QObject {
    Q_OBJECT
public:
    // Keeps a reference to the caller's list rather than a copy, so the list must outlive the
    // recorder; each opened URL is appended to it.
    explicit TUrlRecorder(QList<QUrl>& opened) : FOpened(opened) {}
public slots:
    // Declared as a slot because QDesktopServices::setUrlHandler calls it by the name "Open" with
    // the URL to open.
    void Open(const QUrl& url) { FOpened.append(url); }

private:
    QList<QUrl>& FOpened;
};

namespace {

// Creates a child of the given parent, which then owns and deletes it, and sets its object name so
// that failure messages can say which widget failed.
template <typename T>
T* Add(QWidget* parent, const char* name)
{
    auto* control = new T(parent);
    control->setObjectName(name);
    return control;
}

// A dialog like the copy dialogs: tabs, a group box, a panel of buttons,
// a report and labels that name their controls.
struct TBusyForm {
    // Declared first because members are built in declaration order, and every Add below takes
    // &Form or one of its children as the parent.
    TKivForm Form;
    QTabWidget* pcMain = Add<QTabWidget>(&Form, "pcMain");
    // The pages start as children of the form; addTab in the constructor moves them under the tab
    // widget.
    QWidget* tsSource = Add<QWidget>(&Form, "tsSource");
    QWidget* tsOptions = Add<QWidget>(&Form, "tsOptions");
    QLineEdit* edName = Add<QLineEdit>(tsSource, "edName");
    QLabel* lblName = Add<QLabel>(tsSource, "lblName");
    QGroupBox* gbOptions = Add<QGroupBox>(tsOptions, "gbOptions");
    QCheckBox* ckVerify = Add<QCheckBox>(gbOptions, "ckVerify");
    QComboBox* cbLevel = Add<QComboBox>(gbOptions, "cbLevel");
    TSpinEdit64* se64Passes = Add<TSpinEdit64>(gbOptions, "se64Passes");
    QLabel* lblPasses = Add<QLabel>(gbOptions, "lblPasses");
    QFrame* pnlButtons = Add<QFrame>(&Form, "pnlButtons");
    QPushButton* pbGo = Add<QPushButton>(pnlButtons, "pbGo");
    QLabel* lblElsewhere = Add<QLabel>(pnlButtons, "lblElsewhere");
    QTextEdit* reReport = Add<QTextEdit>(&Form, "reReport");

    TBusyForm()
    {
        pcMain->addTab(tsSource, "Source");
        pcMain->addTab(tsOptions, "Options");
        lblName->setBuddy(edName);
        lblPasses->setBuddy(se64Passes);
        lblElsewhere->setBuddy(edName); // names the edit, but from another parent
        Form.resize(400, 300);
    }

    // Lists the widgets that SetControlTreeEnabled must grey. The form, pcMain, pnlButtons, the
    // two pages and the report are left out because each of them is checked on its own.
    QList<QWidget*> Controls() const
    {
        return {edName, lblName, gbOptions, ckVerify, cbLevel, se64Passes, lblPasses, pbGo, lblElsewhere};
    }
};

// Reads the Disabled group by default, because that is the colour a greyed edit shows. Pass
// QPalette::Active to check a widget that stays enabled.
QColor BaseOf(const QWidget* widget, QPalette::ColorGroup group = QPalette::Disabled)
{
    return widget->palette().color(group, QPalette::Base);
}

} // namespace

class ControlsTest : public QObject {
    Q_OBJECT
private slots:
    void disablingAFormGreysItsControlsAndKeepsContainers()
    {
        const QColor window = QApplication::palette().color(QPalette::Base);
        const QColor buttonFace = QApplication::palette().color(QPalette::Button);
        // If Base and Button were the same colour, the comparisons below could not tell a greyed
        // edit from a normal one.
        QVERIFY2(window != buttonFace, "the palette must tell the two colours apart");
        TBusyForm f;
        f.Form.show();

        // With the third argument true, buddy labels follow their controls.
        // aSingleControlTakesOnlyItsOwnLabels shows that with false, lblPasses keeps its state.
        SetControlTreeEnabled(&f.Form, false, true);
        for (QWidget* control : f.Controls())
            QVERIFY2(!control->isEnabled(), qPrintable(control->objectName()));
        for (QWidget* container : {static_cast<QWidget*>(&f.Form), static_cast<QWidget*>(f.pcMain),
                                   static_cast<QWidget*>(f.pnlButtons)})
            QVERIFY2(container->isEnabled(), qPrintable(container->objectName()));
        QVERIFY(f.pcMain->tabBar()->isEnabled()); // the pages can still be looked at
        // Only forms, panels and page controls stay enabled: a page is greyed
        // itself, so a control added to it later is greyed too.
        for (QWidget* page : {f.tsSource, f.tsOptions})
            QVERIFY2(!page->isEnabled(), qPrintable(page->objectName()));
        // A disabled edit, combo or spin edit must look like a button face, not like an empty
        // white field.
        for (QWidget* edit : {static_cast<QWidget*>(f.edName), static_cast<QWidget*>(f.cbLevel),
                              static_cast<QWidget*>(f.se64Passes)})
            QCOMPARE(BaseOf(edit), buttonFace);
        // The report stays enabled so that it can still be scrolled and its text selected. Making
        // it read-only, with an Active base in the button colour, is what stops input and shows
        // that it is busy.
        QVERIFY(f.reReport->isEnabled());
        QVERIFY(f.reReport->isReadOnly());
        QCOMPARE(BaseOf(f.reReport, QPalette::Active), buttonFace);

        // Enabling again must restore everything, including the pages that were greyed themselves.
        // It must also give the edits back the window Base colour and make the report writable
        // again.
        SetControlTreeEnabled(&f.Form, true, true);
        for (QWidget* control : f.Controls() + QList<QWidget*>{f.tsSource, f.tsOptions})
            QVERIFY2(control->isEnabled(), qPrintable(control->objectName()));
        for (QWidget* edit : {static_cast<QWidget*>(f.edName), static_cast<QWidget*>(f.cbLevel),
                              static_cast<QWidget*>(f.se64Passes), static_cast<QWidget*>(f.reReport)})
            QCOMPARE(BaseOf(edit, QPalette::Active), window);
        QVERIFY(f.reReport->isEnabled());
        QVERIFY(!f.reReport->isReadOnly());
    }

    void aSingleControlTakesOnlyItsOwnLabels()
    {
        TBusyForm f;
        SetControlTreeEnabled(f.edName, false, true);
        QVERIFY(!f.edName->isEnabled());
        QVERIFY(!f.lblName->isEnabled());
        // lblElsewhere names edName but sits under pnlButtons, so it is not edName's own label and
        // must keep its state.
        QVERIFY(f.lblElsewhere->isEnabled());
        // lblPasses belongs to se64Passes, not to the control being disabled, so it stays enabled.
        QVERIFY(f.lblPasses->isEnabled());

        SetControlTreeEnabled(f.se64Passes, false, false);
        QVERIFY(!f.se64Passes->isEnabled());
        // With the third argument false, even the control's own buddy label is left alone.
        QVERIFY(f.lblPasses->isEnabled());
    }

    void truncatingLabelPaintsWhatFits_data()
    {
        QTest::addColumn<QString>("caption");
        QTest::addColumn<int>("width");
        QTest::addColumn<QString>("shown");

        const QFontMetrics metrics(QApplication::font());
        const QString longText = "Overwriting unused storage on drive E: with random data";
        QTest::newRow("fits") << "Pass 1" << 60 << "Pass 1";
        QTest::newRow("empty") << "" << 0 << "";
        // Worked case: a width of exactly the advance of "..." leaves no room for any caption
        // character, so only the dots are shown. The next two rows show that narrower widths drop
        // dots as well.
        QTest::newRow("dots only") << longText << metrics.horizontalAdvance("...") << "...";
        QTest::newRow("two dots") << longText << metrics.horizontalAdvance("..") << "..";
        QTest::newRow("nothing") << longText << 0 << "";
    }

    void truncatingLabelPaintsWhatFits()
    {
        QFETCH(QString, caption);
        QFETCH(int, width);
        QFETCH(QString, shown);
        TKivTruncatingLabel label;
        label.setText(caption);
        label.resize(width, 20);
        QCOMPARE(label.DisplayText(), shown);
        // Truncation changes only what is painted; text() still returns the full caption.
        QCOMPARE(label.text(), caption);
    }

    void truncatingLabelKeepsTheLongestBeginning()
    {
        const QString caption = "Overwriting unused storage on drive E: with random data";
        TKivTruncatingLabel label;
        label.setText(caption);
        label.resize(60, 20);
        const QString shown = label.DisplayText();
        QVERIFY(shown.endsWith("..."));
        const QString kept = shown.chopped(3);
        QVERIFY(!kept.isEmpty());
        QVERIFY(caption.startsWith(kept));
        const QFontMetrics metrics(label.font());
        QVERIFY(metrics.horizontalAdvance(shown) <= 60);
        // Proves the kept beginning is the longest one: adding one more caption character before
        // the dots would go past the 60 pixel width.
        QVERIFY(metrics.horizontalAdvance(caption.left(kept.size() + 1) + "...") > 60);
        label.show();
        QVERIFY(QTest::qWaitForWindowExposed(&label)); // and it paints
    }

    void urlLabelRunsItsClickAndOpensOnlyAGivenUrl()
    {
        QList<QUrl> opened;
        TUrlRecorder recorder(opened);
        // Sends https URLs to the recorder instead of the desktop, so a click opens no browser and
        // the test can count what would be opened.
        QDesktopServices::setUrlHandler("https", &recorder, "Open");

        TKivURLLabel label;
        label.setText("Drivewright on the web");
        QVERIFY(label.font().underline());
        QCOMPARE(label.palette().color(QPalette::WindowText), QColor(Qt::blue));
        QCOMPARE(label.HoverColor(), QColor(Qt::red));
        QCOMPARE(label.cursor().shape(), Qt::PointingHandCursor);
        label.show();
        QSignalSpy clicked(&label, &TKivURLLabel::clicked);
        QTest::mouseClick(&label, Qt::LeftButton);
        QCOMPARE(clicked.count(), 1);
        // Before a URL is set, a click still emits clicked but opens nothing.
        QVERIFY(opened.isEmpty());

        label.SetURL("https://drivewright.example/");
        QTest::mouseClick(&label, Qt::LeftButton);
        QCOMPARE(clicked.count(), 2);
        QCOMPARE(opened, QList<QUrl>{QUrl("https://drivewright.example/")});
        // Removes the handler so that later tests use the normal desktop behaviour again.
        QDesktopServices::unsetUrlHandler("https");
    }

    void marqueeTakesTheUpdateIntervalWhenStarted()
    {
        TKivProgressBarIndeterminate bar;
        // The defaults are off, with a 200 ms update interval.
        QVERIFY(!bar.Marquee());
        QCOMPARE(bar.MarqueeUpdate(), 200);
        bar.SetMarqueeUpdate(50);
        bar.SetMarquee(true);
        QVERIFY(bar.MarqueeTimer()->isActive());
        QCOMPARE(bar.MarqueeTimer()->interval(), 50);
        bar.SetMarqueeUpdate(500);
        // Changing the interval while the marquee runs does not touch the running timer. The new
        // value is only used on the next SetMarquee(true), as the check after the second call
        // shows.
        QCOMPARE(bar.MarqueeTimer()->interval(), 50);
        bar.SetMarquee(true);
        QCOMPARE(bar.MarqueeTimer()->interval(), 500);
        bar.show();
        QVERIFY(QTest::qWaitForWindowExposed(&bar));
        bar.SetMarquee(false);
        QVERIFY(!bar.MarqueeTimer()->isActive());
    }

    void frameShowHandlerErrorGoesToTheErrorBox()
    {
        std::string shown;
        // The handler stores the message so the test can compare it after show() returns.
        TApplication::SetErrorHandler([&](const std::string& message) { shown = message; });
        TKivFrame frame;
        int shows = 0;
        frame.OnShow = [&](QObject* sender) {
            QCOMPARE(sender, &frame);
            ++shows;
            // The exception must not leave show(). It has to be caught and sent to the error
            // handler, and the frame must still end up visible.
            throw std::runtime_error("No drive selected");
        };
        frame.show();
        // Reset before the checks, because a failing QCOMPARE returns from the test at once and
        // would skip a reset placed after it.
        TApplication::SetErrorHandler(nullptr);
        QCOMPARE(shows, 1);
        QCOMPARE(QString::fromStdString(shown), QStringLiteral("No drive selected"));
        QVERIFY(frame.isVisible());
    }

    void formIsCentredOnTheScreen()
    {
        TKivForm form;
        form.resize(200, 100);
        form.show();
        const QRect screen = form.screen()->availableGeometry();
        // One pixel of tolerance allows for rounding when an odd difference between the screen and
        // form sizes is halved.
        QVERIFY(qAbs(form.geometry().center().x() - screen.center().x()) <= 1);
        QVERIFY(qAbs(form.geometry().center().y() - screen.center().y()) <= 1);
    }
};

int RunControlsTests(int argc, char** argv)
{
    ControlsTest test;
    // qExec returns zero when every test passes, so the caller can use the result as an exit
    // status.
    return QTest::qExec(&test, argc, argv);
}

#include "ControlsTest.moc"
