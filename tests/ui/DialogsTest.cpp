// Messages, file dialogs and the filename edit. A reflow that swallows a
// paragraph break hides which file a restore will overwrite; a file dialog
// that leaves the current directory changed moves every relative path the
// user types afterwards; a filename edit that fires OnChange for nothing
// flips the compression level behind the user's back.
#include "UiTests.h"

#include "support/ScriptedHost.h"
#include "support/TestSupport.h"
#include "storage/DriveList.h"
#include "ui/DriveCombo.h"
#include "engine/HostMessages.h"
#include "ui/KivFileDialogs.h"
#include "ui/KivFilenameEdit_U.h"

#include <QComboBox>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QHeaderView>
#include <QTreeView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include <filesystem>
#include <unistd.h>

// Needed so that QTest::addColumn and QFETCH can carry std::string values in the data-driven tests
// below.
Q_DECLARE_METATYPE(std::string)

namespace {

// Runs the file dialog like a user who changes folder, then picks or cancels.
struct TDialogScript {
    std::string ChooseFolder;      // the folder the user browses to (changes the cwd)
    std::optional<std::string> Pick; // the file picked; nullopt cancels
    // One record per dialog run, taken before the script changes anything, so tests can see what
    // the dialog was prepared with.
    struct TSeen {
        bool Save;
        std::string FileName, InitialDir, DefaultExt;
    };
    std::vector<TSeen> Seen;

    void Install()
    {
        // Replaces the real dialog. Each run is recorded, the working directory is moved if
        // ChooseFolder is set, and the result is false (cancel) when Pick is empty; otherwise Pick
        // is written to FileName and the result is true.
        TKivOpenDialog::SetRunner([this](TKivOpenDialog& dialog) {
            Seen.push_back({dialog.IsSaveDialog(), dialog.FileName, dialog.InitialDir, dialog.DefaultExt});
            if (!ChooseFolder.empty())
                SetWorkingDirectory(ChooseFolder);
            if (!Pick)
                return false;
            dialog.FileName = *Pick;
            return true;
        });
    }
    // The runner captures this, so it is cleared when the script is destroyed and cannot be called
    // with a dead object.
    ~TDialogScript() { TKivOpenDialog::SetRunner(nullptr); }
};

} // namespace

class DialogsTest : public QObject {
    Q_OBJECT
private slots:
    void reflow_data()
    {
        QTest::addColumn<std::string>("text");
        QTest::addColumn<std::string>("shown");
        QTest::newRow("paragraph break stays one blank line")
            << std::string("Are you sure you wish to restore \r\n\r\n/tmp/card.img\r\n\r\nto drive E:?")
            << std::string("Are you sure you wish to restore \r\n\r\n/tmp/card.img\r\n\r\nto drive E:?");
        QTest::newRow("single breaks join the paragraph")
            << std::string("one\r\ntwo\r\nthree") << std::string("one two three");
        QTest::newRow("no double blank where a line ended with one")
            << std::string("one \r\ntwo\r\n three") << std::string("one two three");
        // Worked case: the first two breaks make the paragraph break, and the third becomes a
        // joining space before "b".
        QTest::newRow("three breaks: paragraph then a blank")
            << std::string("a\r\n\r\n\r\nb") << std::string("a\r\n\r\n b");
        QTest::newRow("a lone CR is a paragraph break") << std::string("a\rb") << std::string("a\r\n\r\nb");
        QTest::newRow("plain text unchanged") << std::string("User cancelled operation.")
                                              << std::string("User cancelled operation.");
    }

    void reflow()
    {
        QFETCH(std::string, text);
        QFETCH(std::string, shown);
        QCOMPARE(UnwrapMessageText(text), shown);
        QVERIFY(RunningOnVistaOrNewer());
    }

    void messagesGoThroughTheHostReflowedWithTheirAnswer()
    {
        testsupport::TScriptedHost host;
        host.Answer({mrYes, mrNo, mrOk});
        // The host returns the scripted answers in order, so the three calls get the codes of
        // mrYes, mrNo and mrOk, which are 6, 7 and 1.
        QCOMPARE(ShowMessageDialog("Proceed?\r\nReally?", mtConfirmation, Buttons({mbYes, mbNo})), 6);
        QCOMPARE(ShowMessageDialog("Proceed?", mtWarning, Buttons({mbYes, mbNo})), 7);
        QCOMPARE(ShowMessageDialog("Done.", mtInformation, Buttons({mbOK})), 1);
        QCOMPARE(host.Messages().size(), size_t(3));
        // The single CR LF in the first message is joined into a space before it reaches the host.
        QCOMPARE(host.Messages()[0].Text, std::string("Proceed? Really?"));
        QCOMPARE(host.Messages()[0].Type, mtConfirmation);
        QCOMPARE(host.Messages()[0].Buttons, Buttons({mbYes, mbNo}));
    }

    void titlesFollowTheType()
    {
        QCOMPARE(MessageDialogTitle(mtWarning), std::string("Warning"));
        QCOMPARE(MessageDialogTitle(mtError), std::string("Error"));
        QCOMPARE(MessageDialogTitle(mtInformation), std::string("Information"));
        QCOMPARE(MessageDialogTitle(mtConfirmation), std::string("Confirm"));
        QCOMPARE(MessageDialogTitle(mtCustom), std::string("Drivewright"));
    }

    void prepareFileDialog()
    {
        testsupport::TTempDir dir;
        testsupport::WriteFileBytes(dir / "card.img", {1, 2, 3});
        // Each case gives a path and the FileName and InitialDir that both dialog kinds must get
        // from it. Rules shown: a folder fills only InitialDir, with surrounding blanks trimmed. A
        // file path, existing or not, splits into the name and the folder with a trailing slash. A
        // bare name has no folder, and empty input leaves both fields empty.
        struct TCase {
            std::string Path, FileName, InitialDir;
        } cases[] = {
            {dir.Path(), "", dir.Path()},
            {"  " + dir.Path() + "\t", "", dir.Path()},
            {dir / "card.img", "card.img", dir.Path() + "/"},
            {dir / "new.img", "new.img", dir.Path() + "/"},
            {"card.img", "card.img", ""},
            {"", "", ""},
        };
        for (const auto& c : cases) {
            TKivOpenDialog open;
            TKivSaveDialog save;
            PrepareFileDialog(open, c.Path);
            PrepareFileDialog(save, c.Path);
            for (TKivOpenDialog* dialog : {static_cast<TKivOpenDialog*>(&open), static_cast<TKivOpenDialog*>(&save)}) {
                QCOMPARE(dialog->FileName, c.FileName);
                QCOMPARE(dialog->InitialDir, c.InitialDir);
            }
            // Only the open dialog demands that the path and the file exist. The save dialog sets
            // no options, so it can name a new file.
            QCOMPARE(open.Options, unsigned(ofPathMustExist | ofFileMustExist));
            QCOMPARE(save.Options, 0u);
        }
    }

    void currentDirectoryIsKeptAfterOkAndCancel()
    {
        testsupport::TTempDir start, elsewhere;
        const std::string before = GetWorkingDirectory();
        SetWorkingDirectory(start.Path());
        // Runs all four pairs of OK or cancel with PreserveCWD on or off. The script always
        // browses to elsewhere, so a directory that is not restored shows up as elsewhere.
        for (bool pick : {true, false}) {
            for (bool preserve : {true, false}) {
                TDialogScript script{elsewhere.Path(), pick ? std::optional<std::string>("x.img") : std::nullopt, {}};
                script.Install();
                TKivSaveDialog dialog;
                dialog.PreserveCWD = preserve;
                QCOMPARE(dialog.Execute(), pick);
                // The directory is restored whether the user picks or cancels when preserve is
                // set; without it, the directory stays where the user browsed.
                QCOMPARE(GetWorkingDirectory(), preserve ? start.Path() : elsewhere.Path());
                // Resets the directory so that each pass starts from start.
                SetWorkingDirectory(start.Path());
            }
        }
        SetWorkingDirectory(before);
    }

    void qtNameFilters_data()
    {
        QTest::addColumn<std::string>("description");
        QTest::addColumn<std::string>("patterns");
        QTest::addColumn<std::string>("filter");
        // The description is kept as written, and the semicolon-separated patterns follow it in
        // parentheses, separated by spaces.
        QTest::newRow("several") << std::string("All image files (*.img, *.gz)") << std::string("*.img;*.gz")
                                 << std::string("All image files (*.img, *.gz) (*.img *.gz)");
        QTest::newRow("one") << std::string("Compressed image files (*.gz)") << std::string("*.gz")
                             << std::string("Compressed image files (*.gz) (*.gz)");
        // "*.*" becomes "*", so names without a dot, such as "card", are listed too.
        QTest::newRow("every name, dot or not") << std::string("All files") << std::string("*.*")
                                                << std::string("All files (*)");
        // The empty entry between ";;" is dropped, not turned into an empty pattern.
        QTest::newRow("empty patterns dropped") << std::string("Odd") << std::string("*.a;;*.*")
                                                << std::string("Odd (*.a *)");
    }

    void qtNameFilters()
    {
        QFETCH(std::string, description);
        QFETCH(std::string, patterns);
        QFETCH(std::string, filter);
        QCOMPARE(QtNameFilterOf(description, patterns), filter);
    }

    // What the user reads in Qt's dialog: each filter once, by its own
    // description; "All files" lists names without a dot; a filter shows
    // only its files; the detail columns show sizes and types whole.
    void qtFileDialogShowsFiltersOnceAndEveryFile_data()
    {
        QTest::addColumn<int>("filterIndex");
        QTest::addColumn<QString>("selected");
        QTest::addColumn<QStringList>("listed");
        QTest::newRow("all image files") << 1 << "All image files (*.img, *.gz)" << QStringList{"card.img", "card.img.gz"};
        QTest::newRow("uncompressed") << 2 << "Uncompressed image files (*.img)" << QStringList{"card.img"};
        // FilterIndex counts from 1, so 4 selects the fourth filter, "All files". That filter also
        // lists "card", which has no dot.
        QTest::newRow("all files") << 4 << "All files" << QStringList{"card", "card.img", "card.img.gz"};
    }

    void qtFileDialogShowsFiltersOnceAndEveryFile()
    {
        QFETCH(int, filterIndex);
        QFETCH(QString, selected);
        QFETCH(QStringList, listed);
        testsupport::TTempDir dir;
        for (const char* name : {"card", "card.img", "card.img.gz"})
            testsupport::WriteFileBytes(dir / name, {1});
        // Grows card.img to 128 << 20 bytes, that is 134217728 bytes or 128 MiB, so that the size
        // column has a longer value that must still fit.
        QCOMPARE(::truncate((dir / "card.img").c_str(), 128LL << 20), 0);
        TKivSaveDialog dialog;
        dialog.Filter = "All image files (*.img, *.gz)|*.img;*.gz|Uncompressed image files (*.img)|*.img|"
                        "Compressed image files (*.gz)|*.gz|All files|*.*";
        dialog.FilterIndex = filterIndex;
        dialog.InitialDir = dir.Path();
        QFileDialog qt;
        SetUpQtFileDialog(qt, dialog);

        // Looked up by object name in the Qt file dialog's own widgets; the test fails if the
        // combo is not found.
        auto* types = qt.findChild<QComboBox*>("fileTypeCombo");
        QVERIFY(types);
        QStringList shown;
        for (int i = 0; i < types->count(); ++i)
            shown << types->itemText(i);
        QCOMPARE(shown, (QStringList{"All image files (*.img, *.gz)", "Uncompressed image files (*.img)",
                                     "Compressed image files (*.gz)", "All files"}));
        QCOMPARE(types->currentText(), selected);

        qt.show();
        QVERIFY(QTest::qWaitForWindowExposed(&qt));
        auto* model = qt.findChild<QFileSystemModel*>();
        auto* details = qt.findChild<QTreeView*>();
        QVERIFY(model && details);
        const QModelIndex folder = model->index(QString::fromStdString(dir.Path()));
        // QFileSystemModel fills its rows asynchronously, so the count is polled until it matches.
        QTRY_COMPARE(model->rowCount(folder), int(listed.size()));
        QStringList names;
        for (int row = 0; row < model->rowCount(folder); ++row)
            names << model->index(row, 0, folder).data().toString();
        names.sort();
        QCOMPARE(names, listed);

        // Every size and type fits its column, and the columns fit the view.
        const QFontMetrics metrics(details->font());
        // Waits until column 2, the type column, has text. Otherwise the width checks could pass
        // on cells that are still empty.
        QTRY_VERIFY(!model->index(0, 2, folder).data().toString().isEmpty());
        int columnsWidth = 0;
        for (int column = 0; column < 3; ++column) {
            columnsWidth += details->header()->sectionSize(column);
            for (int row = 0; row < model->rowCount(folder); ++row) {
                const QString text = model->index(row, column, folder).data().toString();
                QVERIFY2(metrics.horizontalAdvance(text) < details->header()->sectionSize(column), qPrintable(text));
            }
        }
        // Columns 0 to 2 must fit in the view with at least half of column 3 still visible.
        QVERIFY(details->viewport()->width() >= columnsWidth + details->header()->sectionSize(3) / 2);
    }

    void filenameEditLayout()
    {
        TKivFilenameEdit edit;
        edit.resize(300, 40);
        edit.show();
        // The edit's own height sets the layout: the browse button is a square of that side. The
        // whole control takes that height, whatever height it was resized to.
        const int height = edit.edFilename->height();
        QCOMPARE(edit.height(), height);
        QCOMPARE(edit.pbBrowse->size(), QSize(height, height));
        QCOMPARE(edit.pbBrowse->text(), QStringLiteral("..."));
        // A 5 pixel gap separates the edit from the button, and the button ends at the control's
        // right edge.
        QCOMPARE(edit.pbBrowse->x(), edit.edFilename->width() + 5);
        QCOMPARE(edit.pbBrowse->geometry().right(), edit.width() - 1);
        edit.resize(500, height);
        // Worked case: at a width of 500, the edit gets 500 minus the button side minus the 5
        // pixel gap.
        QCOMPARE(edit.edFilename->width(), 500 - height - 5);
        QCOMPARE(edit.pbBrowse->size(), QSize(height, height));
        QVERIFY(edit.Filename().empty());
    }

    void filenameEditFiresOnChangeOncePerRealChange()
    {
        TKivFilenameEdit edit;
        int changes = 0;
        edit.OnChange = [&](QObject* sender) {
            QCOMPARE(sender, &edit);
            ++changes;
        };
        edit.SetFilename("card.img");
        edit.SetFilename("card.img");
        // Setting the same text a second time is not a change and does not fire OnChange.
        QCOMPARE(changes, 1);
        edit.show();
        edit.edFilename->setFocus();
        QTest::keyClicks(edit.edFilename, ".gz");
        // The count is 1 from SetFilename plus one per typed character: ".", "g" and "z" make 4.
        QCOMPARE(changes, 4);
        QCOMPARE(edit.Filename(), std::string("card.img.gz"));
    }

    void browsePreparesFromTheTextAndRestoresTheDirectory()
    {
        testsupport::TTempDir dir, elsewhere;
        testsupport::WriteFileBytes(dir / "card.img", {1});
        const std::string before = GetWorkingDirectory();
        TKivFilenameEdit edit;
        edit.Filter = "All files|*.*";
        edit.FilterIndex = 1;
        edit.DefaultExt = "img";
        edit.SetFilename(dir / "card.img");
        int changes = 0;
        edit.OnChange = [&](QObject*) { ++changes; };

        // Both dialog kinds are cancelled here. Each must be prepared from the current text, and
        // each must put back the working directory that the script moved.
        for (TKivFilenamEditType type : {fetOpen, fetSave}) {
            edit.FilenameEditType = type;
            TDialogScript script{elsewhere.Path(), std::nullopt, {}};
            script.Install();
            QTest::mouseClick(edit.pbBrowse, Qt::LeftButton);
            QCOMPARE(script.Seen.size(), size_t(1));
            QCOMPARE(script.Seen[0].Save, type == fetSave);
            QCOMPARE(script.Seen[0].FileName, std::string("card.img"));
            // The folder gets a trailing slash, as PrepareFileDialog gives for a full file path.
            QCOMPARE(script.Seen[0].InitialDir, dir.Path() + "/");
            QCOMPARE(script.Seen[0].DefaultExt, std::string("img"));
            QCOMPARE(GetWorkingDirectory(), before);
        }
        // Cancelling changes neither the text nor the OnChange count.
        QCOMPARE(changes, 0); // cancelled: nothing changes

        // This time the user picks a file in another folder. The edit takes the new path and fires
        // OnChange once, and the directory is still restored.
        TDialogScript script{elsewhere.Path(), dir / "other.img", {}};
        script.Install();
        QTest::mouseClick(edit.pbBrowse, Qt::LeftButton);
        QCOMPARE(edit.Filename(), dir / "other.img");
        QCOMPARE(changes, 1);
        QCOMPARE(GetWorkingDirectory(), before);
    }

    // A dialog with no folder of its own opens where the user last chose a
    // file in this run, or at home: never in whatever folder the program was
    // started from.
    void fileDialogsStartInTheLastFolderOrAtHome()
    {
        testsupport::TTempDir home, started, chosen;
        testsupport::TScopedEnv homeVariable("HOME", home.Path());
        const std::string before = GetWorkingDirectory();
        SetWorkingDirectory(started.Path());
        // ChooseFolder is empty, so the script leaves the working directory alone, and every run
        // picks chosen/card.img.
        TDialogScript script{"", chosen / "card.img", {}};
        script.Install();
        TKivOpenDialog first;
        QVERIFY(first.Execute());
        TKivSaveDialog second, given;
        given.InitialDir = started.Path();
        // second has no InitialDir of its own, so it must open in chosen, the folder picked by
        // first.
        second.Execute();
        // A dialog that has its own folder keeps it.
        given.Execute();
        // Deleting chosen makes third fall back to HOME, which TScopedEnv points at home.
        std::filesystem::remove_all(chosen.Path());
        TKivOpenDialog third;
        third.Execute();
        SetWorkingDirectory(before);
        QCOMPARE(script.Seen.size(), size_t(4));
        // The first dialog of a run may follow an earlier test's choice; a
        // folder that is gone never counts.
        QVERIFY(script.Seen[0].InitialDir != started.Path());
        QCOMPARE(script.Seen[1].InitialDir, chosen.Path());
        QCOMPARE(script.Seen[2].InitialDir, started.Path());
        QCOMPARE(script.Seen[3].InitialDir, home.Path());
    }

    void disabledFilenameEditGreysItsPartsAndLabel()
    {
        // A host widget gives the label and the filename edit a shared parent, as they would have
        // on a form.
        QWidget host;
        auto* edit = new TKivFilenameEdit(&host);
        auto* label = new QLabel("&Image:", &host);
        label->setBuddy(edit->edFilename);
        host.show();
        edit->setEnabled(false);
        QVERIFY(!edit->edFilename->isEnabled());
        QVERIFY(!edit->pbBrowse->isEnabled());
        // The disabled edit must show the button colour as its base, as the other edits in
        // ControlsTest do.
        QCOMPARE(edit->edFilename->palette().color(QPalette::Base), QApplication::palette().color(QPalette::Button));
        edit->setEnabled(true);
        QVERIFY(edit->edFilename->isEnabled() && edit->pbBrowse->isEnabled());
        QCOMPARE(edit->edFilename->palette().color(QPalette::Base), QApplication::palette().color(QPalette::Base));
    }

    void removableDriveListInACombo()
    {
        testsupport::TTempDir dir;
        // Four drives are listed in the variable. D is a fixed drive and must be left out. G's
        // label holds a tab and a line feed.
        testsupport::TScopedEnv drives("DRIVEWRIGHT_DRIVES",
                                       "E=" + (dir / "e.img") + ",size=7680M,label=PHOTOS;D=" + (dir / "d.img") +
                                           ",size=1M,type=fixed;F=" + (dir / "f.img") + ",size=1G;G=" +
                                           (dir / "g.img") + ",size=1M,label=A\tB\nC");
        QComboBox combo;
        combo.addItem("stale");
        FillRemovableDriveList(&combo);
        // The list is cleared first, which removes "stale". Only the removable drives E, F and G
        // remain.
        QCOMPARE(combo.count(), 3);
        // Worked case: 7680M is 7.5 GB, and the item shows it as 7 GB.
        QCOMPARE(combo.itemText(0), QStringLiteral("E: [7 GB] PHOTOS"));
        QCOMPARE(combo.itemText(1), QStringLiteral("F: [1 GB]"));
        // A label cannot break its item apart, and the item still names its drive.
        QCOMPARE(combo.itemText(2), QStringLiteral("G: [1 MB] A\\tB\\nC"));
        // The escaped label does not stop the item from being read back as drive G.
        QCOMPARE(DriveLetterOfItem(combo.itemText(2).toStdString()), 'G');
        // Filling the combo selects no item.
        QCOMPARE(combo.currentIndex(), -1);
    }

    void namesShowHarmlessly_data()
    {
        QTest::addColumn<std::string>("name");
        QTest::addColumn<QString>("shown");
        QTest::newRow("plain") << std::string("PHOTOS") << "PHOTOS";
        QTest::newRow("accents stay") << std::string("CAM\xc3\x89RA") << QString::fromUtf8("CAM\xc3\x89RA");
        QTest::newRow("tab, line feed, return") << std::string("A\tB\nC\rD") << "A\\tB\\nC\\rD";
        QTest::newRow("terminal escape") << std::string("\x1b[31mRED") << "\\x1b[31mRED";
        QTest::newRow("delete") << std::string("A\x7f") << "A\\x7f";
        QTest::newRow("C1 next line") << std::string("A\xc2\x85" "B") << "A\\x85B";
        QTest::newRow("line separator") << std::string("A\xe2\x80\xa8" "B") << "A\\u2028B";
        QTest::newRow("right-to-left override") << std::string("\xe2\x80\xae" "GPJ.exe") << "\\u202eGPJ.exe";
    }

    void namesShowHarmlessly()
    {
        QFETCH(std::string, name);
        QFETCH(QString, shown);
        // Control characters and the other listed characters are shown as backslash escapes, while
        // accented letters stay as they are.
        QCOMPARE(PrintableText(name), shown);
    }
};

int RunDialogsTests(int argc, char** argv)
{
    DialogsTest test;
    // qExec returns zero when every test passes, so the caller can use the result as an exit
    // status.
    return QTest::qExec(&test, argc, argv);
}

#include "DialogsTest.moc"
