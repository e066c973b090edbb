// The report window is the only place where the user learns which files
// kept their slack. A list that is not shown, shows a path other than the
// file's, cannot be closed with the keyboard, or hides its OK button when
// resized leaves the user without that news.
#include "UiTests.h"

#include "erase/Shredder.h"
#include "platform/DriveTable.h"
#include "support/TestSupport.h"
#include "ui/FileList_U.h"
#include "ui/QtEngineHost.h"

#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QTest>
#include <QTextEdit>
#include <QTimer>

#include <filesystem>

using namespace testsupport;

namespace {

// Runs check on the report window once a call opens it, then closes it
// with Enter. Events are processed before it opens too (the progress
// window's), so the timer waits for it.
template <class TCheck>
void OnReportWindow(TCheck check)
{
    auto* timer = new QTimer;
    QObject::connect(timer, &QTimer::timeout, [timer, check] {
        auto* window = qobject_cast<TFileList_F*>(QApplication::activeModalWidget());
        if (!window)
            return;
        timer->deleteLater();
        check(*window);
        QTest::keyClick(window, Qt::Key_Return);
    });
    timer->start(10);
}

} // namespace

class FileListTest : public QObject {
    Q_OBJECT
private slots:
    void showsEachFileByItsLongPath()
    {
        TTempDir dir;
        WriteFileBytes(dir / "kept.txt", {1});
        TFileList_F window;
        QCOMPARE(window.windowTitle(), QStringLiteral("Report"));
        QCOMPARE(window.size(), QSize(443, 357));
        QCOMPARE(window.lblTitle->text(), QStringLiteral("This is a placeholder for the title of this report"));
        QVERIFY(window.lbFiles->isHidden());
        QVERIFY(window.reReport->isHidden());
        QVERIFY(window.reReport->isReadOnly());
        QVERIFY(window.pbOK->isDefault());
        window.lbFiles->show();
        window.lbFiles->addItem(QString::fromStdString(dir / "kept.txt"));
        window.lbFiles->addItem(QString::fromStdString(dir / "gone.txt"));
        window.show();
        QCOMPARE(window.lbFiles->item(0)->text(), QString::fromStdString(dir / "kept.txt"));
        QCOMPARE(window.lbFiles->item(1)->text(), QString()); // no longer exists
        QCOMPARE(window.pbOK->geometry(), QRect(360, 324, 75, 25));
        QCOMPARE(window.lbFiles->geometry().size(), QSize(427, 289));

        // Resizing keeps OK in the corner and lets the list grow.
        window.resize(600, 500);
        QCOMPARE(window.pbOK->geometry(), QRect(600 - 83, 500 - 33, 75, 25));
        QCOMPARE(window.pnlPlaceholder->geometry(), QRect(8, 24, 584, 432));
        QCOMPARE(window.lbFiles->size(), window.pnlPlaceholder->size());
    }

    void enterAndEscapeClose()
    {
        for (Qt::Key key : {Qt::Key_Return, Qt::Key_Escape}) {
            TFileList_F window;
            QTimer::singleShot(0, [&] { QTest::keyClick(&window, key); });
            window.exec();
            QVERIFY(!window.isVisible());
        }
    }

    // A slack wipe whose second pass fails, run under the desktop program's
    // own host: the progress window, then the report listing that file, and
    // the wipe did not complete.
    void theSlackWipeShowsTheFilesItCouldNotWipe()
    {
        TTempDir dir;
        std::filesystem::create_directories(dir / "card");
        WriteFileBytes(dir / "card/a.txt", PatternBytes(5000, 1));
        WriteFileBytes(dir / "card/b.txt", PatternBytes(5000, 2));
        TScopedEnv drives(platform::kDrivesVariable, "E=" + (dir / "e.img") + ",size=1M,mount=" + (dir / "card"));
        TQtEngineHost host;
        TScopedHost inForce(host);
        TShredder shredder;
        shredder.IntMethod = smZeros;
        int calls = 0;
        shredder.OnOverwriteDataReq = [&](TShredder&, int32_t, uint32_t, bool& ok, TShredBlock&) { ok = ++calls != 2; };
        QStringList shown;
        QString title;
        OnReportWindow([&](TFileList_F& window) {
            title = window.lblTitle->text();
            QVERIFY(window.lbFiles->isVisible());
            for (int i = 0; i < window.lbFiles->count(); ++i)
                shown << window.lbFiles->item(i)->text();
        });
        QCOMPARE(shredder.DestroyFileSlack('E', false), soFailed);
        QCOMPARE(title, QStringLiteral("The following files could not have their slack space shredded:"));
        QCOMPARE(shown.size(), 1);
        QVERIFY2(shown[0] == QString::fromStdString(dir / "card/a.txt") ||
                     shown[0] == QString::fromStdString(dir / "card/b.txt"),
                 qPrintable(shown[0]));
    }
};

int RunFileListTests(int argc, char** argv)
{
    FileListTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "FileListTest.moc"
