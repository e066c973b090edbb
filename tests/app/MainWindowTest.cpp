// The menu is the program's front door: its captions, which operations are
// offered, Esc ending the program, and the error box for an escaping error.
#include "app/Application.h"
#include "app/form_Main.h"

#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

class MainWindowTest : public QObject {
    Q_OBJECT
private slots:
    void captionsAndLabels()
    {
        TfrmMain form;
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        QCOMPARE(form.windowTitle(), QStringLiteral("Drivewright"));
        QCOMPARE(form.size(), QSize(428, 348));
        const std::pair<const char*, const char*> captions[] = {
            {"pbBackup", "&Backup..."}, {"pbRestore", "&Restore..."}, {"pbSecDelete", "&Erase..."},
            {"pbVerify", "&Verify..."}, {"pbAdvanced", "A&dvanced..."}, {"pbClose", "Close"},
            {"pbAbout", "&About..."},
        };
        for (const auto& [name, caption] : captions) {
            auto* button = form.findChild<QPushButton*>(name);
            QVERIFY2(button, name);
            QCOMPARE(button->text(), QString(caption));
            QVERIFY2(!button->isDefault() && !button->autoDefault(), "the menu has no default button");
        }
        QCOMPARE(form.findChild<QLabel*>("Label5")->text(),
                 QStringLiteral("Please select which operation you wish to carry out:"));
        QCOMPARE(form.findChild<QLabel*>("lblVerify")->text(),
                 QStringLiteral("Verify the capacity of a memory card to determine if it's a fake or not"));
        QCOMPARE(form.pnlPanel1->size(), QSize(240, 5));
        // The operation buttons stand in one column, each label to its right.
        QCOMPARE(form.pbRestore->x(), form.pbBackup->x());
        QVERIFY(form.pbRestore->y() > form.pbBackup->y());
        QVERIFY(form.findChild<QLabel*>("lblBackup")->x() > form.pbBackup->geometry().right());
        QVERIFY(form.pbAbout->x() > form.pbClose->x());
    }

    void unbuiltOperationsAreDisabled()
    {
        TfrmMain form;
        form.show();
        for (QPushButton* button : {form.pbBackup, form.pbRestore, form.pbSecDelete, form.pbVerify,
                                    form.pbAdvanced, form.pbAbout})
            QVERIFY2(!button->isEnabled(), qPrintable(button->objectName()));
        QVERIFY(form.pbClose->isEnabled());
    }

    void escapeAndCloseEndTheMenu()
    {
        for (bool useEscape : {true, false}) {
            TfrmMain form;
            form.show();
            QVERIFY(QTest::qWaitForWindowExposed(&form));
            QSignalSpy finished(&form, &QDialog::finished);
            if (useEscape)
                QTest::keyClick(&form, Qt::Key_Escape);
            else
                QTest::mouseClick(form.pbClose, Qt::LeftButton);
            QVERIFY(!form.isVisible());
            QCOMPARE(finished.count(), 1);
        }
    }

    void escapingErrorReachesTheErrorBoxAndTheProgramGoesOn()
    {
        std::string shown;
        TApplication::SetErrorHandler([&](const std::string& message) { shown = message; });
        QPushButton button;
        connect(&button, &QPushButton::clicked, [] { throw std::runtime_error("Can't open source"); });
        button.show();
        QTest::mouseClick(&button, Qt::LeftButton);
        QCOMPARE(QString::fromStdString(shown), QStringLiteral("Can't open source"));
        TApplication::SetErrorHandler(nullptr);
    }
};

int main(int argc, char** argv)
{
    TApplication app(argc, argv);
    MainWindowTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "MainWindowTest.moc"
