// The location frame decides which volume or file a copy reads or
// overwrites. A wrong letter, a stale kind, or an editor that stays live for
// a kind not chosen sends the data somewhere the user did not pick.
#include "AdvancedCopyTests.h"

#include "engine/HostMessages.h"
#include "forms/frame_Location.h"
#include "support/TestSupport.h"
#include "ui/DriveComboBox.h"
#include "ui/KivFileDialogs.h"

#include <QIcon>
#include <QImage>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QStyle>
#include <QTest>

#include <filesystem>
#include <optional>

using namespace testsupport;

namespace {

// Six drives of every type; D: and E: have mount points, E:'s inside D:'s.
struct TDriveSet {
    // Holds the image files and the root folders; it is declared before Drives, so it is destroyed
    // after the drive variable is set back, while the images still exist.
    TTempDir Dir;
    // Held in an optional so the variable is only set in the constructor body, once the folders
    // exist.
    std::optional<TScopedEnv> Drives;

    TDriveSet()
    {
        // "root/card/sub" lies below E:'s mount, while "root/cards" is a sibling whose path starts
        // with E:'s mount path without being inside it.
        for (const char* folder : {"root/card/sub", "root/cards"})
            std::filesystem::create_directories(Dir / folder);
        auto entry = [&](char letter, const std::string& options) {
            // For example, entry('C', ",type=fixed,label=SYS") gives
            // "C=<Dir>/C.img,size=1M,type=fixed,label=SYS".
            return std::string(1, letter) + "=" + (Dir / std::string(1, letter)) + ".img,size=1M" + options;
        };
        // Entries are joined by ';'. D: is mounted at root and E: at root/card, so E:'s mount is
        // nested in D:'s. N:, R: and S: carry a type, and C: is fixed.
        Drives.emplace(platform::kDrivesVariable,
                       entry('C', ",type=fixed,label=SYS") + ";" + entry('D', ",mount=" + (Dir / "root")) + ";" +
                           entry('E', ",mount=" + (Dir / "root/card")) + ";" + entry('N', ",type=remote") + ";" +
                           entry('R', ",type=ramdisk,label=RAM") + ";" + entry('S', ",type=cdrom,label=DISC"));
    }
};

// Switches the working directory for its own lifetime and restores the previous one when
// destroyed.
class TScopedCwd {
public:
    // The old directory is saved before the change, so the destructor has something to go back to.
    explicit TScopedCwd(const std::string& path) : FOld(GetWorkingDirectory())
    {
        std::filesystem::current_path(path);
    }
    ~TScopedCwd() { SetWorkingDirectory(FOld); }

private:
    std::string FOld;
};

// Which editors are live, in the order drive, device, file.
QString LiveEditors(const Tfme_Location& frame)
{
    // A frame with only the drive list enabled gives "D--", and a frame with nothing enabled gives
    // "---".
    return QString("%1%2%3")
        .arg(frame.dcbDrive->isEnabled() ? 'D' : '-')
        .arg(frame.edDevice->isEnabled() ? 'V' : '-')
        .arg(frame.KivFilenameEdit1->isEnabled() ? 'F' : '-');
}

} // namespace

class LocationFrameTest : public QObject {
    Q_OBJECT
private slots:
    void driveListShowsEveryDriveWithItsTypeAndName()
    {
        TDriveSet drives;
        Tfme_Location frame;
        QStringList items;
        // Every item must also carry an icon, whatever its type.
        for (int i = 0; i < frame.dcbDrive->count(); ++i) {
            items << frame.dcbDrive->itemText(i);
            QVERIFY(!frame.dcbDrive->itemIcon(i).isNull());
        }
        // A remote drive has no label, so the item shows its image path in brackets; the mounted
        // D: and E: show the letter alone.
        const QString remote = QString("n: [%1]").arg(QString::fromStdString(drives.Dir / "N.img"));
        QCOMPARE(items, QStringList({"c: [SYS]", "d:", "e:", remote, "r: [RAM]", "s: [DISC]"}));
    }

    // A card reader is no floppy drive: removable and fixed drives take the
    // desktop theme's icons, and without them a memory card and the style's
    // hard disk.
    void driveIconsComeFromTheDesktopTheme_data()
    {
        QTest::addColumn<bool>("themed");
        QTest::newRow("theme with drive icons") << true;
        QTest::newRow("theme without them") << false;
    }

    void driveIconsComeFromTheDesktopTheme()
    {
        QFETCH(bool, themed);
        TTempDir icons;
        const std::string folder = icons / "dwtest/16x16/devices";
        std::filesystem::create_directories(folder);
        // A minimal theme index with one fixed-size 16-pixel devices folder, enough for named
        // lookups to resolve.
        const std::string index = "[Icon Theme]\nName=dwtest\nDirectories=16x16/devices\n\n"
                                  "[16x16/devices]\nSize=16\nType=Fixed\n";
        WriteFileBytes(icons / "dwtest/index.theme", {index.begin(), index.end()});
        if (themed) {
            // Two different flat colours, so the removable and fixed icons can be told apart pixel
            // by pixel.
            for (auto [name, colour] : {std::pair{"drive-removable-media", Qt::darkGreen}, {"drive-harddisk", Qt::gray}}) {
                QImage image(16, 16, QImage::Format_ARGB32);
                image.fill(colour);
                QVERIFY(image.save(QString::fromStdString(folder + "/" + name + ".png")));
            }
        }
        // Theme icons follow the theme in force: everything is read under it.
        struct TScopedTheme {
            QStringList Paths = QIcon::themeSearchPaths();
            QString Name = QIcon::themeName();
            ~TScopedTheme()
            {
                QIcon::setThemeName(Name);
                QIcon::setThemeSearchPaths(Paths);
            }
        } restore;
        QIcon::setThemeSearchPaths({QString::fromStdString(icons.Path())});
        QIcon::setThemeName("dwtest");
        // D: is typed fixed and E: has no type, so item 0 is the fixed drive and item 1 the
        // removable one.
        TScopedEnv drives(platform::kDrivesVariable,
                          "D=" + (icons / "d.img") + ",size=1M,type=fixed;E=" + (icons / "e.img") + ",size=1M");
        TDriveComboBox combo;
        const QIcon fixed = combo.itemIcon(0), removable = combo.itemIcon(1);
        auto image = [](const QIcon& icon) { return icon.pixmap(16, 16).toImage(); };
        // name() is empty when the icon did not come from the theme, which is the case in the
        // unthemed row.
        QCOMPARE(removable.name(), themed ? QStringLiteral("drive-removable-media") : QString());
        QCOMPARE(fixed.name(), themed ? QStringLiteral("drive-harddisk") : QString());
        QVERIFY(!removable.isNull() && !fixed.isNull());
        // In both rows the removable icon must differ from the style's floppy icon.
        QVERIFY(image(removable) != image(combo.style()->standardIcon(QStyle::SP_DriveFDIcon)));
        if (!themed)
            QCOMPARE(image(fixed), image(combo.style()->standardIcon(QStyle::SP_DriveHDIcon)));
        QVERIFY(image(removable) != image(fixed));
    }

    void drivePicksTheCurrentDirectorysDrive_data()
    {
        QTest::addColumn<QString>("cwd");
        QTest::addColumn<QString>("location");
        QTest::newRow("below a nested mount") << "root/card/sub" << "\\\\.\\e:";
        QTest::newRow("at a mount point") << "root/card" << "\\\\.\\e:";
        // The path starts with "root/card" as a string, yet the expected drive is D:, so the match
        // has to follow whole path components.
        QTest::newRow("a sibling sharing the name's start") << "root/cards" << "\\\\.\\d:";
        QTest::newRow("outside every mount: the first drive") << "" << "\\\\.\\c:";
    }

    void drivePicksTheCurrentDirectorysDrive()
    {
        QFETCH(QString, cwd);
        QFETCH(QString, location);
        TDriveSet drives;
        // An optional lets the frame be built while the working directory is switched and still
        // outlive that scope.
        std::optional<Tfme_Location> frame;
        {
            // An empty cwd gives Dir itself, which is under no mount, so the first listed drive,
            // c:, is expected.
            TScopedCwd in(drives.Dir / cwd.toStdString());
            frame.emplace();
        }
        frame->show();
        // The reset clears the list's selection; the next check confirms it is -1.
        frame->ResetLocation();
        QCOMPARE(frame->dcbDrive->currentIndex(), -1);
        ClickIndicator(frame->rbDrive);
        // Nothing picked: the letter kept from creation, in lower case.
        QCOMPARE(QString::fromStdString(frame->GetLocation()), location);
        QCOMPARE(LiveEditors(*frame), QStringLiteral("D--"));
    }

    void eachKindGivesItsLocation()
    {
        TDriveSet drives;
        Tfme_Location frame;
        frame.show();
        // Open mode, as used for a source location.
        frame.SetSaveLocation(fetOpen);
        frame.ResetLocation();
        QCOMPARE(frame.GetLocation(), std::string());
        QCOMPARE(LiveEditors(frame), QStringLiteral("---"));

        ClickIndicator(frame.rbDevice);
        // The device editor starts with preset text, which is what a device location returns
        // before any typing.
        QCOMPARE(frame.GetLocation(), std::string("\\\\.\\Z:"));
        QCOMPARE(LiveEditors(frame), QStringLiteral("-V-"));
        frame.edDevice->clear();
        QTest::keyClicks(frame.edDevice, "/dev/any thing");
        QCOMPARE(frame.GetLocation(), std::string("/dev/any thing"));

        ClickIndicator(frame.rbFile);
        QCOMPARE(frame.GetLocation(), std::string()); // no file name yet
        QCOMPARE(LiveEditors(frame), QStringLiteral("--F"));
        QTest::keyClicks(frame.KivFilenameEdit1->edFilename, "card.img");
        QCOMPARE(frame.GetLocation(), std::string("card.img"));

        ClickIndicator(frame.rbDrive);
        // Typing a letter into the list selects the drive with that letter, here the remote n:.
        QTest::keyClick(frame.dcbDrive, 'n');
        QCOMPARE(frame.GetLocation(), std::string("\\\\.\\n:"));
        QCOMPARE(LiveEditors(frame), QStringLiteral("D--"));

        // A changed editor selects its kind; the others keep their contents.
        frame.edDevice->setText("\\\\.\\E:");
        QVERIFY(frame.rbDevice->isChecked());
        QCOMPARE(frame.GetLocation(), std::string("\\\\.\\E:"));
        QCOMPARE(LiveEditors(frame), QStringLiteral("-V-"));
        frame.KivFilenameEdit1->SetFilename("other.img");
        QVERIFY(frame.rbFile->isChecked());
        QCOMPARE(frame.GetLocation(), std::string("other.img"));
        QCOMPARE(LiveEditors(frame), QStringLiteral("--F"));
        ClickIndicator(frame.rbDrive);
        QCOMPARE(frame.GetLocation(), std::string("\\\\.\\n:"));

        // The reset unchecks every kind, so the location is empty and no editor is live, but the
        // list keeps n: as its drive.
        frame.ResetLocation();
        QVERIFY(!frame.rbDrive->isChecked() && !frame.rbDevice->isChecked() && !frame.rbFile->isChecked());
        QCOMPARE(frame.GetLocation(), std::string());
        QCOMPARE(LiveEditors(frame), QStringLiteral("---"));
        QCOMPARE(frame.dcbDrive->Drive(), 'n');
    }

    void browseUsesTheModesDialog_data()
    {
        QTest::addColumn<bool>("save");
        QTest::newRow("source: open dialog") << false;
        QTest::newRow("destination: save dialog") << true;
    }

    void browseUsesTheModesDialog()
    {
        QFETCH(bool, save);
        TDriveSet drives;
        Tfme_Location frame;
        frame.show();
        frame.SetSaveLocation(save ? fetSave : fetOpen);
        frame.ResetLocation();
        // The file the stubbed dialog hands back, so the location can be compared with it
        // afterwards.
        const std::string chosen = drives.Dir / "picked.img";
        // Stays empty if the dialog never ran, which the has_value check catches.
        std::optional<bool> wasSave;
        std::string filter, defaultExt;
        // The runner stands in for the dialog: it records how the frame set the dialog up, fills
        // in the chosen name and returns true.
        TKivOpenDialog::SetRunner([&](TKivOpenDialog& dialog) {
            wasSave = dialog.IsSaveDialog();
            filter = dialog.Filter;
            defaultExt = dialog.DefaultExt;
            dialog.FileName = chosen;
            return true;
        });
        ClickIndicator(frame.rbFile);
        QTest::mouseClick(frame.KivFilenameEdit1->pbBrowse, Qt::LeftButton);
        // The runner is removed before any check, so a failing check cannot leave it installed for
        // later tests.
        TKivOpenDialog::SetRunner(nullptr);
        QVERIFY(wasSave.has_value());
        QCOMPARE(*wasSave, save);
        // The filter follows a "description|pattern" pair layout, and the frame must give it in
        // both modes.
        QCOMPARE(filter, std::string("All image files (*.img, *.gz)|*.img;*.gz|Uncompressed image files (*.img)|*.img|"
                                     "Compressed image files (*.gz)|*.gz|All files|*.*"));
        QCOMPARE(defaultExt, std::string("img"));
        QCOMPARE(frame.GetLocation(), chosen);
    }
};

// Runs every private slot of the frame tests under the given arguments and returns QTest's result,
// zero when all pass.
int RunLocationFrameTests(int argc, char** argv)
{
    LocationFrameTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "LocationFrameTest.moc"
