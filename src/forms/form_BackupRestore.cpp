/*
 * Serves both backing up a removable drive to an image file and restoring an image onto one or
 * more drives, with RestoreMode chosen before each show. FormShow puts the panel that is asked
 * first on top, shows the controls of the chosen mode, fits the height to the text and fills the
 * drive and level lists. The level combo, the Decompress box and the file name's .gz extension are
 * kept in step through SelectCompressionLevel and the change handlers. UpdateFilenameDefaults
 * derives the file edit's default extension and filter from the level. pbGoClick builds a
 * TBackupChoice or TRestoreChoice and runs it; only success closes the dialog, and FBusy blocks
 * closing while a job runs.
 */
#include "forms/form_BackupRestore.h"

#include "imaging/BackupRestoreJob.h"
#include "imaging/CopyJob.h"
#include "storage/DriveList.h"
#include "ui/CompressionCombo.h"
#include "ui/ControlTree.h"
#include "ui/DriveCombo.h"
#include "ui/KivFilenameEdit_U.h"
#include "ui/QtEngineHost.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QScopeGuard>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// Panels show as plain areas: no caption, no bevels.
void ClearPanelLook(QFrame* panel)
{
    // Only the frame shape is reset, on every show.
    panel->setFrameShape(QFrame::NoFrame);
}

// Every mode keeps this width; 200 is the base height before optional panels are added.
const QSize kDialogSize(400, 200);
// The designed height, or more where a translated caption takes a second line.
int FittingHeight(QLayout* panels, int designHeight)
{
    // Activating first makes the height-for-width reflect the panels and captions now shown: if
    // wrapped labels need 230 pixels at width 400, 230 is returned instead of 200.
    panels->activate();
    return std::max(designHeight, panels->totalHeightForWidth(kDialogSize.width()));
}

// Room for four drives; more scroll.
constexpr int kMoreDrivesListHeight = 76;

} // namespace

TfrmBackupRestore::TfrmBackupRestore(QWidget* parent) : TKivForm(parent)
{
    setObjectName("frmBackupRestore");
    setFont(QFont("Tahoma", 8));
    setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint |
                   Qt::WindowCloseButtonHint);

    pnlDrive = Named(new QFrame(this), "pnlDrive");
    lblDrive = Named(new QLabel(pnlDrive), "lblDrive");
    cbDrive = Named(new QComboBox(pnlDrive), "cbDrive");
    cbDrive->setEditable(false);
    cbDrive->setMinimumHeight(22);
    SetComboItemHeight(cbDrive, 16);
    lblDrive->setBuddy(cbDrive);
    lblDrive->setWordWrap(true); // a longer translation takes a second line
    auto* driveLayout = new QVBoxLayout(pnlDrive);
    driveLayout->setContentsMargins(8, 8, 8, 8);
    driveLayout->setSpacing(4);
    driveLayout->addWidget(lblDrive);
    driveLayout->addWidget(cbDrive);

    pnlFile = Named(new QFrame(this), "pnlFile");
    lblFile = Named(new QLabel(pnlFile), "lblFile");
    KivFilenameEdit1 = Named(new TKivFilenameEdit(pnlFile), "KivFilenameEdit1");
    KivFilenameEdit1->SetTabStop(false);
    // The label's mnemonic focuses the text box inside the filename edit.
    lblFile->setBuddy(KivFilenameEdit1->edFilename);
    lblFile->setWordWrap(true);
    lblCompression = Named(new QLabel(tr("&Compression:"), pnlFile), "lblCompression");
    cbCompressionLevel = Named(new QComboBox(pnlFile), "cbCompressionLevel");
    cbCompressionLevel->setMinimumWidth(100);
    lblCompression->setBuddy(cbCompressionLevel);
    ckDecompress = Named(new QCheckBox(tr("&Decompress"), pnlFile), "ckDecompress");
    ckVerify = Named(new QCheckBox(tr("&Verify after writing"), pnlFile), "ckVerify");
    auto* level = new QHBoxLayout;
    level->setSpacing(6);
    // In Restore mode the check boxes take the place of the level controls.
    level->addWidget(ckDecompress);
    level->addWidget(ckVerify);
    level->addWidget(lblCompression);
    level->addWidget(cbCompressionLevel);
    level->addStretch(1);
    auto* fileLayout = new QVBoxLayout(pnlFile);
    fileLayout->setContentsMargins(8, 8, 8, 8);
    fileLayout->setSpacing(4);
    fileLayout->addWidget(lblFile);
    fileLayout->addWidget(KivFilenameEdit1);
    fileLayout->addSpacing(4);
    fileLayout->addLayout(level);

    // Off by default: a backup copies every byte unless asked otherwise.
    pnlUsedBlocks = Named(new QFrame(this), "pnlUsedBlocks");
    auto* usedLine = new QFrame(pnlUsedBlocks);
    usedLine->setFrameShape(QFrame::HLine);
    usedLine->setFrameShadow(QFrame::Sunken);
    ckUsedBlocksOnly = Named(new QCheckBox(tr("Only &used blocks"), pnlUsedBlocks), "ckUsedBlocksOnly");
    ckUsedBlocksOnly->setToolTip(tr("Read only the blocks the file system (ext2/3/4, FAT, exFAT) uses; the image "
                                    "keeps the drive's full length, with zeros for the rest."));
    auto* usedLayout = new QVBoxLayout(pnlUsedBlocks);
    usedLayout->setContentsMargins(8, 2, 8, 4);
    usedLayout->setSpacing(6);
    usedLayout->addWidget(usedLine);
    usedLayout->addWidget(ckUsedBlocksOnly);
    ckShrink = Named(new QCheckBox(tr("S&hrink to contents"), pnlUsedBlocks), "ckShrink");
    ckShrink->setToolTip(tr("For a whole card (E:+) whose last partition holds ext2/3/4: the image ends after that "
                            "partition's contents and a margin, so it fits a smaller card."));
    usedLayout->addWidget(ckShrink);

    pnlButtons = Named(new QFrame(this), "pnlButtons");
    pbGo = Named(new QPushButton(pnlButtons), "pbGo");
    // Go is the default button, so Enter presses it; Cancel never takes over as default.
    pbGo->setDefault(true);
    pbGo->setFixedSize(75, 25);
    pbCancel = Named(new QPushButton(tr("Ca&ncel"), pnlButtons), "pbCancel");
    pbCancel->setAutoDefault(false);
    pbCancel->setFixedSize(75, 25);
    auto* buttons = new QHBoxLayout(pnlButtons);
    buttons->setContentsMargins(8, 4, 8, 8);
    buttons->addStretch(1);
    buttons->addWidget(pbGo);
    buttons->addWidget(pbCancel);

    pnlMoreDrives = Named(new QFrame(this), "pnlMoreDrives");
    lblMoreDrives = Named(new QLabel(tr("&Also restore the same image onto:"), pnlMoreDrives), "lblMoreDrives");
    lbMoreDrives = Named(new QListWidget(pnlMoreDrives), "lbMoreDrives");
    lbMoreDrives->setFixedHeight(kMoreDrivesListHeight);
    lblMoreDrives->setBuddy(lbMoreDrives);
    auto* moreLayout = new QVBoxLayout(pnlMoreDrives);
    moreLayout->setContentsMargins(8, 0, 8, 8);
    moreLayout->setSpacing(4);
    moreLayout->addWidget(lblMoreDrives);
    moreLayout->addWidget(lbMoreDrives);
    // Stays hidden until ShowMoreDrives finds another drive to offer in Restore mode.
    pnlMoreDrives->hide();

    FPanels = new QVBoxLayout(this);
    FPanels->setContentsMargins(0, 0, 0, 0);
    FPanels->setSpacing(0);
    FPanels->addWidget(pnlDrive);
    FPanels->addWidget(pnlFile);
    FPanels->addWidget(pnlUsedBlocks);
    // The stretch between the panels and the buttons absorbs extra height.
    FPanels->addStretch(1);
    FPanels->addWidget(pnlButtons);
    FPanels->addWidget(pnlMoreDrives);
    // The starting size; FormShow and ShowMoreDrives fit the height again.
    setFixedSize(kDialogSize);

    connect(pbGo, &QPushButton::clicked, this, &TfrmBackupRestore::pbGoClick);
    connect(pbCancel, &QPushButton::clicked, this, &TfrmBackupRestore::pbCancelClick);
    // Only the user's choice of a level runs the handler, never one made from code.
    connect(cbCompressionLevel, &QComboBox::activated, this, &TfrmBackupRestore::cbCompressionLevelChange);
    connect(ckDecompress, &QCheckBox::toggled, this, &TfrmBackupRestore::ckDecompressClick);
    KivFilenameEdit1->OnChange = [this](QObject*) { KivFilenameEdit1Change(); };
    // In Restore mode, a new drive choice rebuilds the list of other drives so the chosen drive is
    // left out of it.
    connect(cbDrive, &QComboBox::currentIndexChanged, this, [this] {
        if (RestoreMode)
            FillMoreDrives();
    });
}

void TfrmBackupRestore::FormShow()
{
    // A dialog shown again starts idle.
    FBusy = false;
    for (QFrame* panel : {pnlDrive, pnlFile, pnlButtons})
        ClearPanelLook(panel);

    // The panel asked first goes on top.
    FPanels->removeWidget(pnlDrive);
    FPanels->removeWidget(pnlFile);
    if (RestoreMode) {
        setWindowTitle(tr("Restore"));
        pbGo->setText(tr("&Restore"));
        lblFile->setText(tr("Please specify the &location of the backup to be restored:"));
        lblDrive->setText(tr("Please &select the drive to be restored:"));
        FPanels->insertWidget(0, pnlFile);
        FPanels->insertWidget(1, pnlDrive);
        ckDecompress->show();
        ckVerify->show();
        // Verification is ticked again on every Restore show.
        ckVerify->setChecked(true);
        lblCompression->hide();
        cbCompressionLevel->hide();
        pnlUsedBlocks->hide();
        setFixedSize(400, FittingHeight(FPanels, 200));
        KivFilenameEdit1->edFilename->setFocus(Qt::OtherFocusReason);
    } else {
        setWindowTitle(tr("Backup"));
        pbGo->setText(tr("&Backup"));
        lblDrive->setText(tr("Please &select the drive to be backed up:"));
        lblFile->setText(tr("Please specify &where the backup is to be stored:"));
        FPanels->insertWidget(0, pnlDrive);
        FPanels->insertWidget(1, pnlFile);
        ckDecompress->hide();
        ckVerify->hide();
        lblCompression->show();
        cbCompressionLevel->show();
        pnlUsedBlocks->show();
        ckUsedBlocksOnly->setChecked(false);
        ckShrink->setChecked(false);
        // Backup adds the height of the used-blocks panel before fitting.
        setFixedSize(400, FittingHeight(FPanels, 200 + pnlUsedBlocks->sizeHint().height()));
        cbDrive->setFocus(Qt::OtherFocusReason);
    }

    WidenToCaptions({pbGo, pbCancel}, 75);
    FPanels->activate();

    // Tab follows the panels from top to bottom, then the buttons.
    QList<QWidget*> order;
    if (RestoreMode)
        order = {KivFilenameEdit1->edFilename, KivFilenameEdit1->pbBrowse, ckDecompress, ckVerify, cbDrive, pbGo, pbCancel};
    else
        order = {cbDrive, KivFilenameEdit1->edFilename, KivFilenameEdit1->pbBrowse, cbCompressionLevel, ckUsedBlocksOnly, ckShrink, pbGo, pbCancel};
    // Links each widget to the next, so Tab follows the list's order.
    for (qsizetype i = 1; i < order.size(); ++i)
        setTabOrder(order[i - 1], order[i]);

    // The drive list is filled before FillMoreDrives, which needs the chosen drive.
    FillRemovableDriveList(cbDrive);
    if (RestoreMode)
        FillMoreDrives();
    FillCompressionLevels();
    // Each show starts uncompressed, which also clears Decompress.
    SelectCompressionLevel(clNone);
    KivFilenameEdit1->Filter = RestoreMode ? kRestoreImageFileFilter : kImageFileFilter;
    // Run after the filter is set, so the filter index picks an entry of the new filter.
    UpdateFilenameDefaults();
    KivFilenameEdit1->FilenameEditType = RestoreMode ? fetOpen : fetSave;
}

void TfrmBackupRestore::FillMoreDrives()
{
    // Ticks are remembered by drive identity, not by row, so a refill keeps them for drives that
    // are still listed.
    QList<QByteArray> ticked;
    for (int i = 0; i < lbMoreDrives->count(); ++i)
        if (lbMoreDrives->item(i)->checkState() == Qt::Checked)
            ticked << lbMoreDrives->item(i)->data(kDriveIdentityRole).toByteArray();
    lbMoreDrives->clear();
    // The main drive's letter; the main drive is left out of the list.
    const char first = ChosenDrive(cbDrive).Letter;
    for (const TDriveListEntry& entry : RemovableDriveListEntries()) {
        // A whole card is restored alone: beside its own volumes it would be written twice.
        if (DriveLetterOfItem(entry.Text) == first || IsWholeCardItem(entry.Text))
            continue;
        auto* item = new QListWidgetItem(PrintableText(entry.Text), lbMoreDrives);
        const QByteArray identity = QByteArray::fromStdString(entry.Identity);
        item->setData(kDriveIdentityRole, identity);
        item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsUserCheckable | Qt::ItemIsSelectable);
        item->setCheckState(ticked.contains(identity) ? Qt::Checked : Qt::Unchecked);
    }
    ShowMoreDrives();
}

void TfrmBackupRestore::ShowMoreDrives()
{
    // With no other drive to offer, the dialog is the single drive's.
    const bool show = RestoreMode && lbMoreDrives->count() > 0;
    pnlMoreDrives->setVisible(show);
    // Only the height changes, to make room for the list panel or to give it back.
    setFixedSize(kDialogSize.width(),
                 FittingHeight(FPanels, kDialogSize.height() + (show ? pnlMoreDrives->sizeHint().height() : 0)));
}

void TfrmBackupRestore::UpdateControlStates()
{
    // Enables or disables the form's controls according to FBusy, then applies the filename
    // defaults again.
    SetControlTreeEnabled(this, !FBusy, true);
    UpdateFilenameDefaults();
}

void TfrmBackupRestore::FillCompressionLevels()
{
    FillCompressionLevelCombo(cbCompressionLevel, true);
}

void TfrmBackupRestore::SelectCompressionLevel(TCompressionLevel level)
{
    SelectCompressionLevelIn(cbCompressionLevel, level);
    // Decompress is ticked for any level except clNone.
    ckDecompress->setChecked(level != clNone);
}

TCompressionLevel TfrmBackupRestore::GetSelectedCompressionLevel() const
{
    return SelectedCompressionLevelIn(cbCompressionLevel);
}

void TfrmBackupRestore::UpdateFilenameDefaults()
{
    const bool compressed = GetSelectedCompressionLevel() != clNone;
    KivFilenameEdit1->DefaultExt = compressed ? "gz" : "img";
    // Backup without compression gives "img" and index 2, backup with compression gives "gz" and
    // index 3, and Restore always uses index 1.
    KivFilenameEdit1->FilterIndex = RestoreMode ? 1 : compressed ? 3 : 2;
}

void TfrmBackupRestore::cbCompressionLevelChange()
{
    // Hidden in Restore mode, where the level follows Decompress instead.
    if (cbCompressionLevel->isHidden())
        return;
    const TCompressionLevel level = GetSelectedCompressionLevel();
    const std::string name = KivFilenameEdit1->Filename();
    if (!name.empty()) {
        // "card.img" with a level chosen becomes "card.img.gz"; "card.img.gz" with no level loses
        // its last three characters and becomes "card.img".
        const bool gz = FileExtensionOf(name) == ".gz";
        if (level != clNone && !gz)
            KivFilenameEdit1->SetFilename(name + ".gz");
        else if (level == clNone && gz)
            KivFilenameEdit1->SetFilename(name.substr(0, name.size() - 3));
    }
    ckDecompress->setChecked(level != clNone);
    UpdateFilenameDefaults();
}

void TfrmBackupRestore::ckDecompressClick()
{
    // In Backup the box is hidden and only mirrors the level, so returning here stops its toggled
    // signal from replacing a chosen level with clDefault. In Restore the nested setChecked sets
    // the state the box already has, so no further toggled follows.
    if (ckDecompress->isHidden())
        return;
    SelectCompressionLevel(ckDecompress->isChecked() ? clDefault : clNone);
}

void TfrmBackupRestore::KivFilenameEdit1Change()
{
    // The extension decides: a .gz name selects the default level, ticking Decompress, and any
    // other name selects none.
    const bool gz = FileExtensionOf(KivFilenameEdit1->Filename()) == ".gz";
    const TCompressionLevel level = GetSelectedCompressionLevel();
    if (gz && level == clNone)
        SelectCompressionLevel(clDefault);
    else if (!gz && level != clNone)
        SelectCompressionLevel(clNone);
}

void TfrmBackupRestore::pbGoClick()
{
    const TJobOwner owner(this);
    const TDriveArgument drive{ChosenDrive(cbDrive), {}};
    const std::string fileName = KivFilenameEdit1->Filename();
    const TJobRunning running = [this](bool busy) {
        FBusy = busy;
        UpdateControlStates();
    };
    // Stays esFailed unless Run reports another status.
    TExitStatus status = esFailed;
    if (RestoreMode) {
        TRestoreChoice choice{drive, fileName, ckDecompress->isChecked()};
        choice.Verify = ckVerify->isChecked();
        // Each ticked item becomes an extra target, with its letter taken from the item's text and
        // its identity from the item's data.
        for (int i = 0; i < lbMoreDrives->count(); ++i) {
            const QListWidgetItem* item = lbMoreDrives->item(i);
            if (item->checkState() != Qt::Checked)
                continue;
            const std::string text = item->text().toStdString();
            choice.MoreDrives.push_back(
                {TDriveChoice{DriveLetterOfItem(text), item->data(kDriveIdentityRole).toByteArray().toStdString()}, {}});
        }
        // A Yes to decompressing a compressed image ticks Decompress, whatever comes after it.
        const auto tick = qScopeGuard([&] {
            if (choice.Decompress)
                ckDecompress->setChecked(true);
        });
        status = Run(Host(), choice, running);
    } else {
        TBackupChoice choice{drive, fileName, GetSelectedCompressionLevel()};
        choice.UsedOnly = ckUsedBlocksOnly->isChecked();
        choice.Shrink = ckShrink->isChecked();
        status = Run(Host(), choice, running);
    }
    // A failed or cancelled job leaves the dialog open with its choices intact.
    if (status == esSuccess)
        done(QDialog::Accepted);
}

void TfrmBackupRestore::pbCancelClick()
{
    // Cancel closes the dialog as rejected.
    done(QDialog::Rejected);
}

void TfrmBackupRestore::reject()
{
    // While a job runs, Esc and the close box do nothing.
    if (FBusy)
        return;
    TKivForm::reject();
}
