#include "forms/form_SecureErase.h"

#include "erase/EraseJob.h"
#include "storage/DriveList.h"
#include "ui/ControlTree.h"
#include "ui/DriveCombo.h"
#include "ui/QtEngineHost.h"
#include "ui/Spin64.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QShowEvent>

#include <algorithm>

namespace {

template <class T>
T* Placed(T* control, const char* name, int x, int y, int width, int height)
{
    control->setObjectName(name);
    control->setGeometry(x, y, width, height);
    return control;
}

// Placed controls keep their designed places; a translated caption longer
// than designed takes the room to the window's right edge, and a wrapped
// one the lines it needs.
void FitCaption(QWidget* control)
{
    const int room = control->parentWidget()->width() - control->x() - 8;
    if (auto* label = qobject_cast<QLabel*>(control); label && label->wordWrap()) {
        label->resize(std::max(label->width(), std::min(room, label->sizeHint().width())), label->height());
        label->resize(label->width(), std::max(label->height(), label->heightForWidth(label->width())));
        return;
    }
    control->resize(std::max(control->width(), std::min(room, control->sizeHint().width())), control->height());
}

} // namespace

TfrmSecureErase::TfrmSecureErase(QWidget* parent) : TKivForm(parent)
{
    setObjectName("frmSecureErase");
    setWindowTitle(tr("Secure Erase"));
    setFont(QFont("Tahoma", 8));
    setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint |
                   Qt::WindowCloseButtonHint);
    // Taller than designed, for the options that follow the passes.
    setFixedSize(408, 420);

    // Placed as designed, widened where this platform's font is wider.
    Label2 = Placed(new QLabel(tr("Please select the &drive to be securely erased:"), this), "Label2", 8, 14, 254, 17);
    cbDrive = Placed(new QComboBox(this), "cbDrive", 264, 12, 136, 22);
    cbDrive->setEditable(false);
    rbEntireDrive = Placed(new QRadioButton(tr("Destroy &entire drive's contents"), this), "rbEntireDrive", 58, 52, 260, 17);
    Label3 = Placed(new QLabel(tr("This will destroy all data currently stored on the drive, requiring it to be "
                                  "reformatted afterwards"),
                               this),
                    "Label3", 78, 72, 300, 32);
    Label3->setWordWrap(true);
    rbFreeSpace = Placed(new QRadioButton(tr("Overwrite &free space"), this), "rbFreeSpace", 58, 116, 260, 17);
    Label4 = Placed(new QLabel(tr("This option will only overwrite unused space on the drive"), this), "Label4", 78, 136,
                    322, 15);
    ckUnusedStorage = Placed(new QCheckBox(tr("&Unused storage"), this), "ckUnusedStorage", 78, 154, 160, 17);
    ckFileSlack = Placed(new QCheckBox(tr("File s&lack"), this), "ckFileSlack", 78, 174, 160, 17);
    Label1 = Placed(new QLabel(tr("Overwrite &method:"), this), "Label1", 60, 212, 115, 22);
    Label1->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    cbOverwriteMethod = Placed(new QComboBox(this), "cbOverwriteMethod", 180, 212, 170, 22);
    cbOverwriteMethod->setEditable(false);
    Label5 = Placed(new QLabel(tr("&Passes:"), this), "Label5", 60, 240, 115, 22);
    Label5->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    sePasses = Placed(new TSpinEdit64(this), "sePasses", 180, 240, 121, 22);
    sePasses->SetIncrement(1);
    gbAfterwards = Placed(new QGroupBox(tr("After overwriting"), this), "gbAfterwards", 20, 276, 368, 96);
    lblVerify = Placed(new QLabel(tr("&Verify:"), gbAfterwards), "lblVerify", 12, 22, 48, 22);
    cbVerify = Placed(new QComboBox(gbAfterwards), "cbVerify", 64, 22, 120, 22);
    cbVerify->setEditable(false);
    cbVerify->addItems({tr("off"), tr("last pass"), tr("every pass")});
    cbVerify->setCurrentIndex(svLastPass);
    ckDiscard = Placed(new QCheckBox(tr("&Release blocks afterwards (flash media)"), gbAfterwards), "ckDiscard", 12, 50,
                       344, 17);
    ckTrimFreeSpace = Placed(new QCheckBox(tr("Release free &blocks afterwards (flash media)"), gbAfterwards),
                             "ckTrimFreeSpace", 12, 70, 344, 17);
    pbOverwrite = Placed(new QPushButton(tr("&Overwrite"), this), "pbOverwrite", 120, 384, 75, 25);
    pbOverwrite->setDefault(true);
    Label2->setBuddy(cbDrive);
    Label1->setBuddy(cbOverwriteMethod);
    Label5->setBuddy(sePasses);
    lblVerify->setBuddy(cbVerify);
    pbClose = Placed(new QPushButton(tr("&Close"), this), "pbClose", 212, 384, 75, 25);
    pbClose->setAutoDefault(false);
    // The prompt beside the drive list wraps rather than run under it.
    Label2->setWordWrap(true);
    Label2->resize(Label2->width(), std::max(Label2->height(), Label2->heightForWidth(Label2->width())));
    for (QWidget* control : std::initializer_list<QWidget*>{rbEntireDrive, Label3, rbFreeSpace, Label4, ckUnusedStorage,
                                                            ckFileSlack, ckDiscard, ckTrimFreeSpace})
        FitCaption(control);
    WidenToCaptions({pbOverwrite, pbClose}, 75);
    cbVerify->resize(std::max(cbVerify->width(), cbVerify->sizeHint().width()), cbVerify->height());
    // Right-aligned, the captions before the method and the passes grow to the left.
    for (QLabel* label : {Label1, Label5})
        label->setGeometry(8, label->y(), label->geometry().right() + 1 - 8, label->height());

    // The two radio buttons are one choice; neither is checked at first.
    auto* area = new QButtonGroup(this);
    area->addButton(rbEntireDrive);
    area->addButton(rbFreeSpace);

    Shredder1.IntSegmentLength = 1048576;

    connect(rbEntireDrive, &QRadioButton::clicked, this, &TfrmSecureErase::SettingChanged);
    connect(rbFreeSpace, &QRadioButton::clicked, this, &TfrmSecureErase::SettingChanged);
    connect(cbOverwriteMethod, &QComboBox::currentIndexChanged, this, &TfrmSecureErase::SettingChanged);
    connect(pbOverwrite, &QPushButton::clicked, this, &TfrmSecureErase::pbOverwriteClick);
    connect(pbClose, &QPushButton::clicked, this, &TfrmSecureErase::pbCloseClick);
}

void TfrmSecureErase::FormShow()
{
    FillRemovableDriveList(cbDrive);
    ckUnusedStorage->setChecked(true);
    ckFileSlack->setChecked(true);
    {
        const QSignalBlocker quiet(cbOverwriteMethod);
        cbOverwriteMethod->clear();
        for (int method = 0; method < kShredMethodCount; ++method)
            cbOverwriteMethod->addItem(QString::fromStdString(MethodTitle(static_cast<TShredMethod>(method))));
    }
    SetOverwriteMethod(smPseudorandom);
    sePasses->SetMinValue(1);
    sePasses->SetMaxValue(kMaxErasePasses);
    sePasses->SetValue(1);
    EnableDisableControls();
}

void TfrmSecureErase::SettingChanged()
{
    EnableDisableControls();
}

void TfrmSecureErase::EnableDisableControls()
{
    const bool freeSpace = rbFreeSpace->isChecked();
    SetControlTreeEnabled(ckUnusedStorage, freeSpace, true);
    SetControlTreeEnabled(ckFileSlack, freeSpace, true);
    // What follows the passes belongs to the area it follows.
    const bool entireDrive = rbEntireDrive->isChecked();
    SetControlTreeEnabled(lblVerify, entireDrive, true);
    SetControlTreeEnabled(cbVerify, entireDrive, true);
    SetControlTreeEnabled(ckDiscard, entireDrive, true);
    SetControlTreeEnabled(ckTrimFreeSpace, freeSpace, true);
    const auto fixed = FixedPassCount(GetOverwriteMethod());
    SetControlTreeEnabled(sePasses, !fixed, true);
    if (fixed)
        sePasses->SetValue(*fixed);
}

void TfrmSecureErase::SetOverwriteMethod(TShredMethod method)
{
    const int index = cbOverwriteMethod->findText(QString::fromStdString(MethodTitle(method)), Qt::MatchExactly);
    if (index >= 0)
        cbOverwriteMethod->setCurrentIndex(index);
}

TShredMethod TfrmSecureErase::GetOverwriteMethod() const
{
    return MethodOfTitle(cbOverwriteMethod->currentText().toStdString()).value_or(smPseudorandom);
}

void TfrmSecureErase::UpdateBusyControls()
{
    pbOverwrite->setEnabled(!FBusy);
    pbClose->setEnabled(!FBusy);
}

void TfrmSecureErase::pbOverwriteClick()
{
    if (FBusy)
        return;
    const TJobOwner owner(this);
    // Enter starts the erase from inside the field, which then never loses
    // the focus that holds its text to the range: a count the erase takes
    // is held to the range here, so the field shows the count that runs.
    if (sePasses->Value() > 0)
        sePasses->SetValue(sePasses->Value());
    TEraseChoice choice;
    choice.Drive.Choice = ChosenDrive(cbDrive);
    choice.EntireDrive = rbEntireDrive->isChecked();
    choice.FreeSpace = rbFreeSpace->isChecked();
    choice.UnusedStorage = ckUnusedStorage->isChecked();
    choice.FileSlack = ckFileSlack->isChecked();
    choice.Method = GetOverwriteMethod();
    choice.Passes = sePasses->Value();
    choice.Verify = static_cast<TShredVerify>(std::max(cbVerify->currentIndex(), 0));
    choice.Discard = ckDiscard->isChecked();
    choice.TrimFreeSpace = ckTrimFreeSpace->isChecked();
    // An error the shredder lets escape still ends the busy state; it
    // reaches the application's error box without an outcome message.
    Run(Host(), Shredder1, choice, [this](bool busy) {
        FBusy = busy;
        UpdateBusyControls();
    });
}

void TfrmSecureErase::pbCloseClick()
{
    close();
}

void TfrmSecureErase::reject()
{
    if (FBusy)
        return;
    TKivForm::reject();
}
