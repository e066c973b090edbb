// The probe and the limit to real size in the verify dialog. Their faults: a
// probe report run into the verify report before it, a Limit button offered
// for a genuine card or missing after a fake verdict, a probe in the dialog
// that does not keep the card's data, and a limit choice that never reaches
// the job. Driven on virtual drives with real progress windows.
#include "app/Application.h"
#include "forms/form_LimitToRealSize.h"
#include "forms/form_VerifyCapacity.h"
#include "support/QtScriptedHost.h"
#include "support/TestSupport.h"
#include "verify/VerifyFixtures.h"

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTextEdit>
#include <QTimer>

#include <algorithm>
#include <cstdlib>

using namespace testsupport;
using namespace verifytest;

namespace {

struct TDialog {
    TQtScriptedHost Host;
    std::unique_ptr<TfrmVerifyCapacity> Form = std::make_unique<TfrmVerifyCapacity>(nullptr);

    TDialog()
    {
        Form->show();
        for (int i = 0; i < Form->cbDrive->count(); ++i)
            if (Form->cbDrive->itemText(i).startsWith(QChar('E')))
                Form->cbDrive->setCurrentIndex(i);
    }
    void Click(QPushButton* button) { QTest::mouseClick(button, Qt::LeftButton); }
    std::vector<std::string> Lines() const { return Form->ReportLines(); }
};

bool HasLineStarting(const std::vector<std::string>& lines, const std::string& start)
{
    return std::any_of(lines.begin(), lines.end(), [&](const std::string& line) { return line.rfind(start, 0) == 0; });
}

// With DW_SCREENSHOTS set, the widget as drawn goes to a PNG there.
void Screenshot(QWidget* widget, const char* name)
{
    if (const char* folder = std::getenv("DW_SCREENSHOTS"))
        widget->grab().save(QString("%1/%2.png").arg(folder, name));
}

} // namespace

class ProbeDialogTest : public QObject {
    Q_OBJECT
private slots:
    void init() { FState.emplace("XDG_STATE_HOME", FStateDir.Path()); }
    void cleanup() { FState.reset(); }

    void probeBesideVerifyReportsAfterASeparatorAndKeepsTheData()
    {
        TScopedEnv c("LC_ALL", "C");
        TVirtualCard card(8 * kMiB);
        TDialog dialog;
        QCOMPARE(dialog.Form->pbProbe->text(), QStringLiteral("&Probe"));
        QCOMPARE(dialog.Form->pbProbe->y(), dialog.Form->pbVerify->y());
        QVERIFY(dialog.Form->pbProbe->x() < dialog.Form->pbVerify->x());
        QVERIFY(!dialog.Form->pbLimit->isVisible());

        dialog.Host.Answer({mrYes, mrOk});
        dialog.Click(dialog.Form->pbVerify);
        const auto verified = ReadFileBytes(card.File);
        const size_t verifyLines = dialog.Lines().size();

        dialog.Host.Answer({mrYes, mrOk});
        dialog.Click(dialog.Form->pbProbe);
        const auto lines = dialog.Lines();
        QCOMPARE(dialog.Host.MessageTexts().back(), std::string("Probe complete."));
        QVERIFY(lines.size() > verifyLines + 2);
        QCOMPARE(lines[verifyLines], std::string(40, '-'));
        QCOMPARE(lines[verifyLines + 1], std::string("Probing the capacity of drive E: (disk " + card.File + ")"));
        QVERIFY(HasLineStarting(lines, "Verdict: genuine"));
        QVERIFY(!dialog.Form->pbLimit->isVisible());
        QVERIFY(dialog.Form->pbSave->isEnabled() && dialog.Form->pbProbe->isEnabled());
        QVERIFY(ReadFileBytes(card.File) == verified);
        Screenshot(dialog.Form.get(), "verify-then-probe");
    }

    void aFakeVerdictOffersTheLimitWhichTakesTheChoice()
    {
        TScopedEnv c("LC_ALL", "C");
        TVirtualCard card(16 * kMiB, "real=5M,fake=wrap");
        TDialog dialog;
        dialog.Host.Answer({mrYes, mrOk});
        dialog.Click(dialog.Form->pbProbe);
        const auto lines = dialog.Lines();
        QCOMPARE(lines.front(), std::string("Probing the capacity of drive E: (disk " + card.File + ")"));
        QVERIFY2(HasLineStarting(lines, "Verdict: fake, wraps at " + std::to_string(5 * kMiB) + " bytes"),
                 dialog.Form->reReport->toPlainText().toLocal8Bit().constData());
        QVERIFY(dialog.Form->pbLimit->isVisible() && dialog.Form->pbLimit->isEnabled());
        QCOMPARE(dialog.Form->pbLimit->text(), QString("&Limit to real size\u2026"));
        Screenshot(dialog.Form.get(), "probe-fake");

        // The options dialog: a label FAT32 cannot take is said there and
        // then; ext4 with a good label goes to the job, which refuses a
        // virtual volume (it has no partition table) before asking anything.
        bool seenProblem = false;
        QTimer::singleShot(0, [&] {
            auto* options = qobject_cast<TfrmLimitToRealSize*>(QApplication::activeModalWidget());
            QVERIFY(options);
            Screenshot(options, "limit-options");
            options->edLabel->setText("much too long a label");
            QTest::mouseClick(options->pbOK, Qt::LeftButton);
            seenProblem = options->isVisible() && options->lbProblem->isVisible();
            options->cbFileSystem->setCurrentIndex(2);
            options->edLabel->setText("real");
            QTest::mouseClick(options->pbOK, Qt::LeftButton);
        });
        dialog.Host.Answer({mrOk});
        dialog.Click(dialog.Form->pbLimit);
        QVERIFY(seenProblem);
        QCOMPARE(dialog.Host.MessageTexts().back(),
                 "Drive E: is a virtual volume (" + card.File + "): it has no partition table to write.");
        QVERIFY(dialog.Form->pbProbe->isEnabled() && dialog.Form->pbLimit->isVisible());
    }

private:
    TTempDir FStateDir;
    std::optional<TScopedEnv> FState;
};

int main(int argc, char** argv)
{
    TApplication app(argc, argv);
    ProbeDialogTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "ProbeDialogTest.moc"
