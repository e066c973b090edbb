// Every window of the desktop program in German and French, by keyboard
// alone and through a screen reader's eyes. Faults guarded against: a text
// left in English, a translation cut off by a layout sized for English, a
// control Tab never reaches or reaches out of order, two controls sharing a
// mnemonic (Alt+letter then only cycles between them), a control a screen
// reader can only call "button" or "edit", a progress bar without its value.
#include "app/About_U.h"
#include "app/Translations.h"
#include "app/form_Main.h"
#include "engine/HostMessages.h"
#include "forms/form_AdvancedCopy.h"
#include "forms/form_BackupRestore.h"
#include "forms/form_LimitToRealSize.h"
#include "forms/form_SecureErase.h"
#include "forms/form_VerifyCapacity.h"
#include "platform/DriveTable.h"
#include "support/TestSupport.h"
#include "ui/CardsProgressDlg.h"
#include "ui/ControlTree.h"
#include "ui/DriveCombo.h"
#include "ui/FileList_U.h"
#include "ui/KivProgressDlg.h"
#include "ui/QtEngineHost.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QButtonGroup>
#include <QComboBox>
#include <QFile>
#include <QGroupBox>
#include <QLibraryInfo>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollBar>
#include <QStyle>
#include <QTabBar>
#include <QTabWidget>
#include <QTest>
#include <QTextEdit>
#include <QTimer>
#include <QTranslator>
#include <QXmlStreamReader>

#include <filesystem>
#include <functional>
#include <memory>

namespace {

using testsupport::TScopedEnv;
using testsupport::TTempDir;

// The compiled catalogues beside the program, and their sources.
const QString kCatalogues = QStringLiteral(DW_TRANSLATIONS_DIR);
const QString kSources = QStringLiteral(DW_TS_DIR);

// The program's catalogue and Qt's for one language while it lives; none
// for English.
class TLanguage {
public:
    explicit TLanguage(const QString& language)
    {
        if (language == "en")
            return;
        const QLocale locale(language);
        QVERIFY(FOwn.load(locale, "drivewright", "_", kCatalogues));
        QVERIFY(FQt.load(locale, "qtbase", "_", QLibraryInfo::path(QLibraryInfo::TranslationsPath)));
        QCoreApplication::installTranslator(&FQt);
        QCoreApplication::installTranslator(&FOwn);
    }
    ~TLanguage()
    {
        QCoreApplication::removeTranslator(&FOwn);
        QCoreApplication::removeTranslator(&FQt);
    }

private:
    QTranslator FOwn, FQt;
};

// The English texts whose translation differs, as patterns ("About %1"
// matches "About Drivewright"), read from a catalogue.
QList<QRegularExpression> EnglishTexts(const QString& catalogue)
{
    QFile file(catalogue);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QList<QRegularExpression> texts;
    QXmlStreamReader xml(&file);
    QString source;
    while (xml.readNextStartElement() || !xml.atEnd()) {
        if (!xml.isStartElement())
            continue;
        if (xml.name() == u"source") {
            source = xml.readElementText();
        } else if (xml.name() == u"translation") {
            if (xml.readElementText() == source)
                continue;
            QString pattern = QRegularExpression::escape(source);
            pattern.replace(QRegularExpression("%\\d"), ".*");
            texts << QRegularExpression(QRegularExpression::anchoredPattern(pattern),
                                        QRegularExpression::DotMatchesEverythingOption);
        }
    }
    return texts;
}

// A window as the user meets it: shown, active, its first control focused,
// and the names of its controls in the order of its layout.
struct TWindowCase {
    QString Name;
    std::function<std::unique_ptr<QWidget>()> Open;
    QStringList Layout;
};

template <typename T>
std::unique_ptr<QWidget> Shown(std::unique_ptr<T> window)
{
    window->show();
    window->activateWindow();
    QTest::qWaitForWindowActive(window.get());
    return window;
}

std::unique_ptr<QWidget> AdvancedCopyOn(int page)
{
    auto form = std::make_unique<Tfrm_AdvancedCopy>(nullptr);
    auto shown = Shown(std::move(form));
    static_cast<Tfrm_AdvancedCopy*>(shown.get())->pcMain->setCurrentIndex(page);
    return shown;
}

QList<TWindowCase> WindowCases()
{
    const QStringList location = {"rbDrive", "dcbDrive", "rbDevice", "edDevice", "rbFile", "edFilename", "pbBrowse"};
    const QStringList copyButtons = {"pbCopy", "pbCancel", "pbClose"};
    return {
        {"menu", [] { return Shown(std::make_unique<TfrmMain>()); },
         {"pbBackup", "pbRestore", "pbSecDelete", "pbVerify", "pbAdvanced", "pbClose", "pbAbout"}},
        {"about", [] { return Shown(std::make_unique<TAbout_F>(nullptr)); }, {"KivURLLabel1", "pbOK"}},
        {"backup",
         [] {
             auto form = std::make_unique<TfrmBackupRestore>(nullptr);
             form->RestoreMode = false;
             return Shown(std::move(form));
         },
         {"cbDrive", "edFilename", "pbBrowse", "cbCompressionLevel", "ckUsedBlocksOnly", "ckShrink", "pbGo", "pbCancel"}},
        {"restore",
         [] {
             auto form = std::make_unique<TfrmBackupRestore>(nullptr);
             form->RestoreMode = true;
             return Shown(std::move(form));
         },
         {"edFilename", "pbBrowse", "ckDecompress", "ckVerify", "cbDrive", "pbGo", "pbCancel", "lbMoreDrives"}},
        {"erase", [] { return Shown(std::make_unique<TfrmSecureErase>(nullptr)); },
         {"cbDrive", "rbEntireDrive", "rbFreeSpace", "ckUnusedStorage", "ckFileSlack", "cbOverwriteMethod", "sePasses",
          "cbVerify", "ckDiscard", "ckTrimFreeSpace", "pbOverwrite", "pbClose"}},
        {"verify", [] { return Shown(std::make_unique<TfrmVerifyCapacity>(nullptr)); },
         {"cbDrive", "ckQuickCheck", "pbLimit", "pbProbe", "pbVerify", "reReport", "pbChart", "pbSave", "pbClose"}},
        {"advanced source", [] { return AdvancedCopyOn(0); }, QStringList{"qt_tabwidget_tabbar"} + location + copyButtons},
        {"advanced destination", [] { return AdvancedCopyOn(1); },
         QStringList{"qt_tabwidget_tabbar"} + location + copyButtons},
        {"advanced options", [] { return AdvancedCopyOn(2); },
         QStringList{"qt_tabwidget_tabbar", "ckLimitCopy", "se64MaxBytesToCopy", "se64StartOffset", "seBlockSize"} +
             copyButtons},
        {"advanced compression", [] { return AdvancedCopyOn(3); },
         QStringList{"qt_tabwidget_tabbar", "rbNoCompression", "rbCompress", "cbCompressionLevel", "rbDecompress"} +
             copyButtons},
        {"limit to real size", [] { return Shown(std::make_unique<TfrmLimitToRealSize>(nullptr, 'E')); },
         {"cbFileSystem", "edLabel", "pbOK", "pbCancel"}},
        {"report",
         [] {
             auto window = std::make_unique<TFileList_F>(nullptr);
             window->lblTitle->setText("Capacity report");
             window->reReport->setPlainText("line\n");
             window->reReport->setAccessibleName("Capacity report");
             window->reReport->show();
             return Shown(std::move(window));
         },
         {"reReport", "pbOK"}},
        {"progress",
         [] {
             auto window = std::make_unique<TKivProgressDialog>(nullptr);
             window->SetMax64(100);
             return Shown(std::move(window));
         },
         {"pbCancel"}},
        {"progress of several cards",
         [] { return Shown(std::make_unique<TCardsProgressDialog>(std::vector<std::string>{"E:", "F:"})); },
         {"pbCancel"}},
    };
}

// The controls Tab may stop at now: shown, enabled and taking focus by Tab.
bool TabStop(const QWidget* widget)
{
    return widget->isVisible() && widget->isEnabled() && (widget->focusPolicy() & Qt::TabFocus) &&
           !widget->focusProxy();
}

// The radio buttons of one button group are one stop, as everywhere: Tab
// reaches the group, the arrow keys choose in it.
QStringList ReachableInLayoutOrder(const QWidget* window, const QStringList& layout)
{
    QStringList reachable;
    QList<const QButtonGroup*> groups;
    for (const QString& name : layout) {
        for (const QWidget* widget : window->findChildren<QWidget*>(name)) {
            if (!TabStop(widget))
                continue;
            if (auto* button = qobject_cast<const QAbstractButton*>(widget); button && button->group()) {
                if (groups.contains(button->group()))
                    break;
                groups << button->group();
            }
            reachable << name;
            break;
        }
    }
    return reachable;
}

// The controls Tab reaches, from the first, until it comes round again.
QStringList TabChain(QWidget* window, const QString& first)
{
    QWidget* start = nullptr;
    for (QWidget* widget : window->findChildren<QWidget*>(first))
        if (TabStop(widget))
            start = widget;
    if (!start)
        return {};
    start->setFocus(Qt::TabFocusReason);
    QStringList chain;
    for (int step = 0; step < 40; ++step) {
        QWidget* focused = QApplication::focusWidget();
        if (!focused || (step > 0 && focused == start))
            break;
        chain << focused->objectName();
        QTest::keyClick(focused, Qt::Key_Tab);
    }
    return chain;
}

// Every text a user sees or hears on a window, beside the widget showing it.
QList<std::pair<QWidget*, QString>> VisibleTexts(QWidget* window)
{
    QList<std::pair<QWidget*, QString>> texts = {{window, window->windowTitle()}};
    for (QWidget* widget : window->findChildren<QWidget*>()) {
        if (!widget->isVisibleTo(window))
            continue;
        texts << std::pair{widget, widget->toolTip()} << std::pair{widget, widget->accessibleName()};
        if (auto* label = qobject_cast<QLabel*>(widget))
            texts << std::pair{widget, label->text()};
        if (auto* button = qobject_cast<QAbstractButton*>(widget))
            texts << std::pair{widget, button->text()};
        if (auto* group = qobject_cast<QGroupBox*>(widget))
            texts << std::pair{widget, group->title()};
        if (auto* tabs = qobject_cast<QTabBar*>(widget))
            for (int i = 0; i < tabs->count(); ++i)
                texts << std::pair{widget, tabs->tabText(i)};
        if (auto* combo = qobject_cast<QComboBox*>(widget)) {
            texts << std::pair{widget, combo->placeholderText()};
            for (int i = 0; i < combo->count(); ++i)
                texts << std::pair{widget, combo->itemText(i)};
        }
    }
    return texts;
}

// What a control shows does not fit its place: its text is cut.
QString Clipped(QWidget* widget)
{
    if (!widget->isVisible() || widget->inherits("TKivTruncatingLabel"))
        return {};
    if (auto* label = qobject_cast<QLabel*>(widget)) {
        if (label->text().isEmpty() || label->pixmap().cacheKey() != 0)
            return {};
        const int needed = label->wordWrap() ? label->heightForWidth(label->width()) : label->sizeHint().height();
        if (needed > label->height() || (!label->wordWrap() && label->sizeHint().width() > label->width()))
            return label->text();
    }
    // A push button's size hint has a style's minimum width; its caption
    // needs only its text and the margins.
    if (auto* button = qobject_cast<QPushButton*>(widget)) {
        const int margin = button->style()->pixelMetric(QStyle::PM_ButtonMargin, nullptr, button);
        if (button->text().contains(QRegularExpression("\\w")) && button->fontMetrics().horizontalAdvance(PlainCaption(button->text())) + 2 * margin > button->width())
            return button->text();
    } else if (auto* button = qobject_cast<QAbstractButton*>(widget)) {
        if (!button->text().isEmpty() && button->sizeHint().width() > button->width())
            return button->text();
    }
    if (auto* group = qobject_cast<QGroupBox*>(widget)) {
        if (group->fontMetrics().horizontalAdvance(group->title()) + 16 > group->width())
            return group->title();
    }
    return {};
}

// The mnemonics of a window's shown captions, and the captions that should
// carry one but do not. A label names its buddy; a button names itself.
std::pair<QStringList, QStringList> Mnemonics(QWidget* window)
{
    QStringList keys, missing;
    auto take = [&](const QString& caption) {
        const QKeySequence key = QKeySequence::mnemonic(caption);
        if (key.isEmpty())
            missing << caption;
        else
            keys << key.toString();
    };
    for (QWidget* widget : window->findChildren<QWidget*>()) {
        if (!widget->isVisible())
            continue;
        auto* label = qobject_cast<QLabel*>(widget);
        if (label && label->buddy() && !qobject_cast<QAbstractButton*>(label->buddy()))
            take(label->text());
        auto* button = qobject_cast<QAbstractButton*>(widget);
        if (button && TabStop(button) && button->text().contains(QRegularExpression("\\w")))
            take(button->text());
        if (auto* tabs = qobject_cast<QTabBar*>(widget))
            for (int i = 0; i < tabs->count(); ++i)
                take(tabs->tabText(i));
    }
    return {keys, missing};
}

} // namespace

class LanguageAndAccessTest : public QObject {
    Q_OBJECT
    TTempDir FDir;
    std::optional<TScopedEnv> FDrives;

private slots:
    void initTestCase()
    {
        testsupport::WriteFileBytes(FDir / "e.img", std::vector<uint8_t>(4096, 0));
        FDrives.emplace(platform::kDrivesVariable, "E=" + (FDir / "e.img") + ",size=8M,label=DEMO;F=" +
                                                       (FDir / "f.img") + ",size=16M");
        platform::LoadDriveTable();
    }

    // The program picks its catalogue from the locale the user's variables
    // name, in the build tree beside the program and under an installed
    // prefix; English, the texts in the code, has none.
    void catalogueFollowsTheLocale_data()
    {
        QTest::addColumn<QString>("locale");
        QTest::addColumn<bool>("found");
        QTest::addColumn<QString>("caption");
        QTest::newRow("German") << "de_DE" << true << "&Sichern...";
        QTest::newRow("French") << "fr_FR" << true << "&Sauvegarder...";
        QTest::newRow("English") << "en_US" << false << "&Backup...";
    }
    void catalogueFollowsTheLocale()
    {
        QFETCH(QString, locale);
        QFETCH(bool, found);
        QFETCH(QString, caption);
        QCOMPARE(LoadTranslations(kCatalogues, QLocale(locale)), found);
        {
            TfrmMain menu;
            QCOMPARE(menu.pbBackup->text(), caption);
        }
        for (QTranslator* translator : QCoreApplication::instance()->findChildren<QTranslator*>())
            delete translator; // uninstalls itself
        QCOMPARE(TfrmMain().pbBackup->text(), QStringLiteral("&Backup..."));

        // Where the catalogues are looked for: beside a program in its build
        // tree, and in share/drivewright of an installation.
        const std::string build = FDir / "build/src/app/drivewright";
        QCOMPARE(TranslationsFolder(build), QString::fromStdString(FDir / "build/src/app/translations"));
        std::filesystem::create_directories(FDir / "usr/bin");
        std::filesystem::create_directories(FDir / "usr/share/drivewright/translations");
        testsupport::WriteFileBytes(FDir / "usr/share/drivewright/translations/drivewright_de.qm", {0});
        QCOMPARE(TranslationsFolder(FDir / "usr/bin/drivewright"),
                 QString::fromStdString(FDir / "usr/share/drivewright/translations"));
    }

    // No English is left on any window, and no translation is cut off.
    void everyWindowIsTranslatedAndFits_data()
    {
        QTest::addColumn<QString>("language");
        QTest::addColumn<int>("window");
        const QList<TWindowCase> cases = WindowCases();
        for (const QString language : {"de", "fr"})
            for (int i = 0; i < cases.size(); ++i)
                QTest::addRow("%s %s", qPrintable(language), qPrintable(cases[i].Name)) << language << i;
    }
    void everyWindowIsTranslatedAndFits()
    {
        QFETCH(QString, language);
        QFETCH(int, window);
        const TLanguage speaking(language);
        const QList<QRegularExpression> english = EnglishTexts(kSources + "/drivewright_" + language + ".ts");
        QVERIFY(english.size() > 100);
        const auto shown = WindowCases()[window].Open();
        QStringList untranslated, clipped;
        for (const auto& [widget, text] : VisibleTexts(shown.get()))
            for (const QRegularExpression& pattern : english)
                if (!text.isEmpty() && pattern.match(text).hasMatch())
                    untranslated << widget->objectName() + ": " + text;
        for (QWidget* widget : shown->findChildren<QWidget*>())
            if (const QString text = Clipped(widget); !text.isEmpty())
                clipped << widget->objectName() + ": " + text;
        QVERIFY2(untranslated.isEmpty(), qPrintable(untranslated.join("\n")));
        QVERIFY2(clipped.isEmpty(), qPrintable(clipped.join("\n")));
    }

    // Tab visits every control in the order of the layout, each caption
    // carries a mnemonic no other control of the window shares, and each
    // control has a name to be read out, in every language.
    void everyWindowWorksByKeyboardAndScreenReader_data()
    {
        QTest::addColumn<QString>("language");
        QTest::addColumn<int>("window");
        const QList<TWindowCase> cases = WindowCases();
        for (const QString language : {"en", "de", "fr"})
            for (int i = 0; i < cases.size(); ++i)
                QTest::addRow("%s %s", qPrintable(language), qPrintable(cases[i].Name)) << language << i;
    }
    void everyWindowWorksByKeyboardAndScreenReader()
    {
        QFETCH(QString, language);
        QFETCH(int, window);
        const TLanguage speaking(language);
        const TWindowCase windowCase = WindowCases()[window];
        const auto shown = windowCase.Open();

        for (QWidget* widget : shown->findChildren<QWidget*>())
            if (TabStop(widget) && !windowCase.Layout.contains(widget->objectName()))
                QFAIL(qPrintable("not in the layout's order: " + widget->objectName()));
        const QStringList expected = ReachableInLayoutOrder(shown.get(), windowCase.Layout);
        QVERIFY(!expected.isEmpty());
        QCOMPARE(TabChain(shown.get(), expected.first()).join(" "), expected.join(" "));

        const auto [keys, missing] = Mnemonics(shown.get());
        QVERIFY2(missing.isEmpty(), qPrintable("no mnemonic: " + missing.join(", ")));
        QStringList twice;
        for (const QString& key : keys)
            if (keys.count(key) > 1 && !twice.contains(key))
                twice << key;
        QVERIFY2(twice.isEmpty(), qPrintable("shared mnemonics: " + twice.join(", ") + " of " + keys.join(" ")));

        for (QWidget* widget : shown->findChildren<QWidget*>()) {
            if (!TabStop(widget))
                continue;
            QAccessibleInterface* control = QAccessible::queryAccessibleInterface(widget);
            QVERIFY(control);
            // A combo box is named by its label through a relation (its
            // name is its current item), everything else by its name.
            QString name = control->text(QAccessible::Name);
            for (const auto& [other, relation] : control->relations(QAccessible::Label))
                name += other->text(QAccessible::Name);
            QVERIFY2(!name.trimmed().isEmpty(),
                     qPrintable("no accessible name: " + widget->objectName()));
        }
    }

    // A screen reader hears the progress as a value, the chosen drive by its
    // letter, size and label, and a question with its buttons, in German.
    void screenReaderHearsProgressDrivesAndQuestions()
    {
        const TLanguage speaking("de");
        TKivProgressDialog progress(nullptr);
        progress.SetMax64(1000);
        progress.SetPosition64(250);
        progress.show();
        QAccessibleInterface* bar = QAccessible::queryAccessibleInterface(progress.pgbOverall);
        QVERIFY(bar && bar->valueInterface());
        QCOMPARE(bar->role(), QAccessible::ProgressBar);
        QCOMPARE(bar->text(QAccessible::Name), QStringLiteral("Fortschritt"));
        QCOMPARE(bar->valueInterface()->currentValue().toInt(), 25);
        QCOMPARE(bar->valueInterface()->maximumValue().toInt(), 100);

        TfrmVerifyCapacity verify(nullptr);
        verify.show();
        verify.cbDrive->setCurrentIndex(0);
        QAccessibleInterface* drive = QAccessible::queryAccessibleInterface(verify.cbDrive);
        const auto labels = drive->relations(QAccessible::Label);
        QCOMPARE(labels.size(), 1);
        QCOMPARE(labels.first().first->text(QAccessible::Name), QStringLiteral("Bitte wählen Sie das zu prüfende Laufwerk:"));
        const QString description = drive->text(QAccessible::Description);
        QVERIFY2(description.startsWith("Laufwerk E:, Größe ") && description.endsWith(", Bezeichnung DEMO"),
                 qPrintable(description));
        verify.cbDrive->setCurrentIndex(1);
        QVERIFY2(drive->text(QAccessible::Description).endsWith("ohne Bezeichnung"),
                 qPrintable(drive->text(QAccessible::Description)));

        TQtEngineHost host;
        QStringList heard;
        QTimer::singleShot(0, [&] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            QAccessibleInterface* question = box ? QAccessible::queryAccessibleInterface(box) : nullptr;
            if (!question)
                return;
            const std::function<void(QAccessibleInterface*)> hear = [&](QAccessibleInterface* node) {
                heard << node->text(QAccessible::Name);
                for (int i = 0; i < node->childCount(); ++i)
                    hear(node->child(i));
            };
            hear(question);
            box->button(QMessageBox::No)->click();
        });
        QCOMPARE(host.ShowQuestion("Overwrite drive E:?", mtConfirmation, Buttons({mbYes, mbNo}), mbNo), int(mrNo));
        QVERIFY2(heard.contains("Overwrite drive E:?") && heard.contains("Ja") && heard.contains("Nein"),
                 qPrintable(heard.join(" | ")));
    }

    // The report window's text is reached by Tab and scrolled with the keys.
    void reportIsScrolledByKeyboard()
    {
        TFileList_F window(nullptr);
        QStringList lines;
        for (int i = 0; i < 300; ++i)
            lines << QString("Report line %1 of the capacity analysis").arg(i);
        window.reReport->setPlainText(lines.join('\n'));
        window.reReport->show();
        window.show();
        window.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&window));
        window.pbOK->setFocus();
        QTest::keyClick(window.pbOK, Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), window.reReport);
        QScrollBar* bar = window.reReport->verticalScrollBar();
        QTest::keyClick(window.reReport, Qt::Key_Home, Qt::ControlModifier);
        QCOMPARE(bar->value(), 0);
        QTest::keyClick(window.reReport, Qt::Key_PageDown);
        QTest::keyClick(window.reReport, Qt::Key_PageDown);
        const int paged = bar->value();
        QVERIFY(paged > 0);
        QTest::keyClick(window.reReport, Qt::Key_End, Qt::ControlModifier);
        QVERIFY(bar->value() > paged);
    }
};

QTEST_MAIN(LanguageAndAccessTest)
#include "LanguageAndAccessTest.moc"
