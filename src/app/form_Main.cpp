/*
 * Builds the fixed-size operation menu and opens the chosen operation's dialog. The constructor
 * creates the buttons and their describing labels, lays them out in a two-column grid with a
 * separator line before the advanced copy, and connects each button to its slot. Every operation
 * slot creates its dialog without a parent, runs it modally and frees it when the slot returns.
 * FormShow runs on every show to set the title and the separator's look.
 */
#include "app/form_Main.h"

#include "app/About_U.h"
#include "app/Application.h"
#include "forms/form_AdvancedCopy.h"
#include "forms/form_BackupRestore.h"
#include "forms/form_SecureErase.h"
#include "forms/form_VerifyCapacity.h"
#include "ui/KivForms.h"

#include <QApplication>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include <memory>

namespace {

// Each button starts 97 pixels wide; the constructor then passes the buttons on to WidenToCaptions
// in two groups.
QPushButton* MakeButton(QWidget* parent, const char* name, const QString& caption)
{
    auto* button = new QPushButton(caption, parent);
    button->setObjectName(name);
    button->setAutoDefault(false); // the menu has no default button
    button->setDefault(false);
    button->setFixedWidth(97);
    return button;
}

QLabel* MakeLabel(QWidget* parent, const char* name, const QString& caption)
{
    auto* label = new QLabel(caption, parent);
    label->setObjectName(name);
    label->setWordWrap(true);
    return label;
}

} // namespace

TfrmMain::TfrmMain(QWidget* parent) : QDialog(parent)
{
    setObjectName("frmMain");
    // The whole dialog and its children take this 8-point font.
    setFont(QFont("Tahoma", 8));
    setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint |
                   Qt::WindowCloseButtonHint | Qt::WindowMinimizeButtonHint);
    // The size is fixed together with the fixed-size window hint, so the layout never has to
    // reflow.
    setFixedSize(428, 348);

    Label5 = MakeLabel(this, "Label5", tr("Please select which operation you wish to carry out:"));
    pbBackup = MakeButton(this, "pbBackup", tr("&Backup..."));
    pbRestore = MakeButton(this, "pbRestore", tr("&Restore..."));
    pbSecDelete = MakeButton(this, "pbSecDelete", tr("&Erase..."));
    pbVerify = MakeButton(this, "pbVerify", tr("&Verify..."));
    pbAdvanced = MakeButton(this, "pbAdvanced", tr("A&dvanced..."));
    pbClose = MakeButton(this, "pbClose", tr("&Close"));
    pbAbout = MakeButton(this, "pbAbout", tr("&About..."));
    WidenToCaptions({pbBackup, pbRestore, pbSecDelete, pbVerify, pbAdvanced}, 97);
    WidenToCaptions({pbClose, pbAbout}, 75);

    pnlPanel1 = new QFrame(this);
    pnlPanel1->setObjectName("pnlPanel1");
    pnlPanel1->setFixedSize(240, 5);

    auto* grid = new QGridLayout;
    grid->setHorizontalSpacing(12);
    grid->setVerticalSpacing(14);
    // Only the label column stretches, so the buttons keep their width and long descriptions wrap.
    grid->setColumnStretch(1, 1);
    // Puts a button in column 0 and a new word-wrapped label in column 1 of the given row, with
    // the button as the label's buddy.
    auto addRow = [&](int row, QPushButton* button, const char* labelName, const QString& text) {
        grid->addWidget(button, row, 0, Qt::AlignTop);
        auto* label = MakeLabel(this, labelName, text);
        label->setBuddy(button);
        grid->addWidget(label, row, 1, Qt::AlignVCenter);
    };
    addRow(0, pbBackup, "lblBackup", tr("Backup a memory card/USB drive"));
    addRow(1, pbRestore, "lblRestore", tr("Restore a memory card/USB drive"));
    addRow(2, pbSecDelete, "lblSecDelete", tr("Securely erase the contents of a memory card/USB drive"));
    addRow(3, pbVerify, "lblVerify", tr("Verify the capacity of a memory card to determine if it's a fake or not"));
    // Row 4 holds the separator across both columns, between Verify at row 3 and Advanced at row
    // 5.
    grid->addWidget(pnlPanel1, 4, 0, 1, 2, Qt::AlignLeft | Qt::AlignVCenter);
    addRow(5, pbAdvanced, "lblAdvanced", tr("Advanced copy (experienced users only)"));

    auto* bottom = new QHBoxLayout;
    bottom->addStretch(1);
    bottom->addWidget(pbClose);
    bottom->addWidget(pbAbout);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(16, 12, 16, 12);
    layout->addWidget(Label5);
    layout->addSpacing(8);
    layout->addLayout(grid);
    // The stretch takes the spare height, so Close and About stay at the bottom.
    layout->addStretch(1);
    layout->addLayout(bottom);

    connect(pbBackup, &QPushButton::clicked, this, &TfrmMain::pbBackupClick);
    connect(pbRestore, &QPushButton::clicked, this, &TfrmMain::pbRestoreClick);
    connect(pbSecDelete, &QPushButton::clicked, this, &TfrmMain::pbSecDeleteClick);
    connect(pbVerify, &QPushButton::clicked, this, &TfrmMain::pbVerifyClick);
    connect(pbAdvanced, &QPushButton::clicked, this, &TfrmMain::pbAdvancedClick);
    connect(pbAbout, &QPushButton::clicked, this, &TfrmMain::pbAboutClick);
    connect(pbClose, &QPushButton::clicked, this, &TfrmMain::pbCloseClick);
}

void TfrmMain::showEvent(QShowEvent* event)
{
    // The base class runs first; FormShow then runs on every show, not only on the first.
    QDialog::showEvent(event);
    FormShow();
}

void TfrmMain::FormShow()
{
    setWindowTitle(QApplication::applicationDisplayName());
    // An engraved line between the four main operations and the advanced copy.
    pnlPanel1->setFrameShape(QFrame::HLine);
    pnlPanel1->setFrameShadow(QFrame::Sunken);
}

void TfrmMain::ShowBackupRestore(bool restore)
{
    // The unique_ptr deletes the dialog when this method returns or when an exception leaves exec.
    auto dialog = std::make_unique<TfrmBackupRestore>(nullptr);
    dialog->RestoreMode = restore;
    // exec blocks until the dialog closes, so the menu cannot start a second operation meanwhile.
    dialog->exec();
}

void TfrmMain::pbBackupClick()
{
    ShowBackupRestore(false);
}

void TfrmMain::pbRestoreClick()
{
    ShowBackupRestore(true);
}

void TfrmMain::pbSecDeleteClick()
{
    auto dialog = std::make_unique<TfrmSecureErase>(nullptr);
    dialog->exec();
}

void TfrmMain::pbAboutClick()
{
    ShowAboutDialog();
}

void TfrmMain::pbVerifyClick()
{
    auto dialog = std::make_unique<TfrmVerifyCapacity>(nullptr);
    dialog->exec();
}

void TfrmMain::pbAdvancedClick()
{
    auto dialog = std::make_unique<Tfrm_AdvancedCopy>(nullptr);
    dialog->exec();
}

void TfrmMain::pbCloseClick()
{
    // Closing the menu dialog ends the program's only window.
    close();
}
