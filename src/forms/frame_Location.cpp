/*
 * A fixed-size frame offers three exclusive ways to name a Location: the drive combo, the device
 * text and the file name edit, each indented under its radio button. Editing any of the three
 * editors checks its radio button. Each toggle then runs UpdateLocationControls, which enables
 * only the checked kind's editor. GetLocation reads the checked kind's editor into Location text,
 * and ResetLocation leaves no kind checked and every editor disabled.
 */
#include "forms/frame_Location.h"

#include "imaging/CopyJob.h"

#include "ui/ControlTree.h"
#include "ui/DriveComboBox.h"

#include <QGridLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>

namespace {

QRadioButton* MakeRadio(QWidget* parent, const char* name, const QString& caption)
{
    auto* button = new QRadioButton(caption, parent);
    button->setObjectName(name);
    return button;
}

} // namespace

Tfme_Location::Tfme_Location(QWidget* parent) : TKivFrame(parent)
{
    setObjectName("fme_Location");
    setFixedSize(329, 167);

    rbDrive = MakeRadio(this, "rbDrive", tr("&Drive"));
    dcbDrive = new TDriveComboBox(this);
    dcbDrive->setObjectName("dcbDrive");
    rbDevice = MakeRadio(this, "rbDevice", tr("D&evice"));
    // The preset text does not check rbDevice, because the textChanged connection is only made at
    // the end of the constructor.
    edDevice = new QLineEdit("\\\\.\\Z:", this);
    edDevice->setObjectName("edDevice");
    rbFile = MakeRadio(this, "rbFile", tr("&File"));
    KivFilenameEdit1 = new TKivFilenameEdit(this);
    KivFilenameEdit1->setObjectName("KivFilenameEdit1");
    // Its own height follows its edit's; the frame keeps both at 21 pixels.
    KivFilenameEdit1->edFilename->resize(KivFilenameEdit1->edFilename->width(), 21);
    // Both heights are set, so the fixed height of the filename edit and of its inner edit stay
    // the same.
    KivFilenameEdit1->setFixedHeight(21);
    KivFilenameEdit1->FilterIndex = 0;
    KivFilenameEdit1->SetTabStop(false);

    // Each editor sits under its radio button, indented.
    auto* grid = new QGridLayout(this);
    grid->setContentsMargins(4, 4, 4, 4);
    grid->setHorizontalSpacing(0);
    grid->setVerticalSpacing(4);
    // Column 0 holds only the 18-pixel indent. Buttons span both columns, while editors sit in
    // column 1, which takes all the spare width.
    grid->setColumnMinimumWidth(0, 18);
    grid->setColumnStretch(1, 1);
    int row = 0;
    // Each kind takes three rows: its button, its editor and a 6-pixel gap. That makes rows 0 to 8
    // for the three kinds.
    for (auto [button, editor] : {std::pair<QRadioButton*, QWidget*>{rbDrive, dcbDrive},
                                  {rbDevice, edDevice},
                                  {rbFile, KivFilenameEdit1}}) {
        grid->addWidget(button, row++, 0, 1, 2);
        grid->addWidget(editor, row++, 1);
        // For the file kind, the accessible name goes on the inner edit that takes focus, not on
        // the composite widget.
        QWidget* named = editor == KivFilenameEdit1 ? KivFilenameEdit1->edFilename : editor;
        named->setAccessibleName(PlainCaption(button->text()));
        grid->setRowMinimumHeight(row++, 6);
    }
    // After the loop row is 9, so row 8, the last gap, takes all the spare height and keeps the
    // rows packed at the top.
    grid->setRowStretch(row - 1, 1);
    setTabOrder(rbDrive, dcbDrive);
    setTabOrder(dcbDrive, rbDevice);
    setTabOrder(rbDevice, edDevice);
    setTabOrder(edDevice, rbFile);
    setTabOrder(rbFile, KivFilenameEdit1->edFilename);
    setTabOrder(KivFilenameEdit1->edFilename, KivFilenameEdit1->pbBrowse);
    // Focus given to the frame goes to the first radio button.
    setFocusProxy(rbDrive);

    // Selecting a kind from code enables its editor as a click does.
    for (QRadioButton* button : {rbDrive, rbDevice, rbFile})
        connect(button, &QRadioButton::toggled, this, &Tfme_Location::rbLocationTypeClick);
    // Only the user's choice of drive selects the drive kind; clearing the
    // visible selection from code does not.
    connect(dcbDrive, &QComboBox::activated, this, &Tfme_Location::dcbDriveChange);
    // textChanged also fires when code sets the text, so setting edDevice from code checks the
    // device kind too.
    connect(edDevice, &QLineEdit::textChanged, this, &Tfme_Location::edDeviceChange);
    KivFilenameEdit1->OnChange = [this](QObject* sender) { KivFilenameEdit1Change(sender); };
    Loaded();
}

TKivFilenamEditType Tfme_Location::SaveLocation() const
{
    return KivFilenameEdit1->FilenameEditType;
}

void Tfme_Location::SetSaveLocation(TKivFilenamEditType type)
{
    KivFilenameEdit1->FilenameEditType = type;
}

Location Tfme_Location::GetLocation() const
{
    if (rbDrive->isChecked())
        // No letter only when the drive table is empty: no Location then.
        return dcbDrive->Drive() ? DevicePathOf(dcbDrive->Drive()) : std::string();
    if (rbDevice->isChecked())
        return edDevice->text().toLocal8Bit().toStdString();
    if (rbFile->isChecked())
        return KivFilenameEdit1->Filename();
    // Reached only after ResetLocation, when no button is checked.
    return {};
}

void Tfme_Location::ResetLocation()
{
    dcbDrive->setCurrentIndex(-1);
    // Exclusive radio buttons cannot all be cleared while they are exclusive.
    for (QRadioButton* button : {rbDrive, rbDevice, rbFile}) {
        // Unchecking emits toggled, so each kind's editor state is updated as the loop runs.
        button->setAutoExclusive(false);
        button->setChecked(false);
        button->setAutoExclusive(true);
    }
    // With no button checked, this disables all three editors.
    UpdateLocationControls();
}

void Tfme_Location::UpdateLocationControls()
{
    // The image filter and the "img" extension are set again on every update, whichever kind is
    // checked.
    KivFilenameEdit1->Filter = kImageFileFilter;
    KivFilenameEdit1->DefaultExt = "img";
    SetControlTreeEnabled(dcbDrive, rbDrive->isChecked(), true);
    SetControlTreeEnabled(edDevice, rbDevice->isChecked(), true);
    SetControlTreeEnabled(KivFilenameEdit1, rbFile->isChecked(), true);
}

void Tfme_Location::rbLocationTypeClick()
{
    UpdateLocationControls();
}

void Tfme_Location::dcbDriveChange()
{
    // Checking an already checked button emits no toggled signal, so the editors are updated only
    // when the kind actually changes.
    rbDrive->setChecked(true);
}

void Tfme_Location::edDeviceChange()
{
    rbDevice->setChecked(true);
}

void Tfme_Location::KivFilenameEdit1Change(QObject* /*sender*/)
{
    rbFile->setChecked(true);
}
