/*
 * Builds a tabbed dialog for raw copying from one Location to another, with offset, limit, buffer
 * and compression options. pbCopyClick gathers the controls into a TCopyChoice and hands it to Run
 * with the engine host, and the copy finishes before the method returns. Run's busy callback
 * stores FBusy and calls UpdateControlStates, which disables the form apart from Cancel and the
 * progress labels while a copy runs. TLabelProgress draws the byte count on lblProgress and reads
 * FCancelRequested by reference, so Cancel, Esc and the close box all reach the running copy
 * through that one flag. FormShow resets every choice each time the dialog opens.
 */
#include "forms/form_AdvancedCopy.h"

#include "engine/CopyRawData.h"
#include "engine/EngineRun.h"
#include "engine/HostMessages.h"
#include "forms/frame_Location.h"
#include "imaging/CopyJob.h"
#include "ui/CompressionCombo.h"
#include "ui/ControlTree.h"
#include "ui/DriveCombo.h"
#include "ui/DriveComboBox.h"
#include "ui/EventPump.h"
#include "ui/QtEngineHost.h"
#include "ui/Spin64.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QVBoxLayout>

namespace {

QPushButton* MakeButton(QWidget* parent, const char* name, const QString& caption)
{
    auto* button = Named(new QPushButton(caption, parent), name);
    // Enter must never start a copy by accident.
    button->setAutoDefault(false);
    // Every button gets the same fixed 75 by 25 size.
    button->setFixedSize(75, 25);
    return button;
}

TSpinEdit64* MakeSpin(QWidget* parent, const char* name, int64_t value)
{
    auto* spin = Named(new TSpinEdit64(parent), name);
    // Steps by one byte and gets a fixed 121-pixel width.
    spin->SetIncrement(1);
    spin->SetValue(value);
    spin->setFixedWidth(121);
    return spin;
}

// This dialog has no progress window: the count of bytes copied goes on a
// label of its own, and its own Cancel button raises the request.
class TLabelProgress : public IProgressWindow {
public:
    // Holds a reference to the form's cancel flag, so a Cancel click during the copy is seen on
    // the next CancelRequested call; the object must not outlive the form.
    TLabelProgress(QLabel* label, const bool& cancelRequested) : FLabel(label), FCancelRequested(cancelRequested) {}
    // The count shown last is the count copied, whatever the pace allowed;
    // a copy that never started leaves the label alone.
    ~TLabelProgress() override
    {
        if (FStarted)
            Draw();
    }

    void SetCaption(const std::string&) override {}
    void SetMin64(int64_t) override {}
    // Kept only so SetRemaining64 can turn a remaining count into a position.
    void SetMax64(int64_t value) override { FMax = value; }
    int64_t Max64() const override { return FMax; }
    void SetPosition64(int64_t value) override
    {
        FStarted = true;
        // The position is stored on every call, even when the label is not redrawn.
        FPosition = value;
        // Setting a label costs more than copying a small block: it is set
        // when events are processed next, so what shows is what was copied.
        if (PumpDue())
            Draw();
    }
    // With a maximum of 1000 and 250 remaining, the position becomes 750.
    void SetRemaining64(int64_t value) override { SetPosition64(FMax - value); }
    void StepPosition64() override { SetPosition64(FPosition + 1); }
    void SetShowTimeEstimate(bool) override {}
    bool CancelRequested() const override { return FCancelRequested; }
    void Show() override {}

private:
    // The label shows the plain count, without grouping or unit.
    void Draw() { FLabel->setText(QString::number(FPosition)); }

    QLabel* FLabel;
    const bool& FCancelRequested;
    int64_t FMax = 0;
    int64_t FPosition = 0;
    bool FStarted = false;
};

} // namespace

Tfrm_AdvancedCopy::Tfrm_AdvancedCopy(QWidget* parent) : TKivForm(parent)
{
    setObjectName("frm_AdvancedCopy");
    setWindowTitle(tr("Advanced Copy"));
    setFont(QFont("Tahoma", 8));
    // A fixed-size dialog with only a title bar and a close box.
    setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint |
                   Qt::WindowCloseButtonHint);

    pcMain = Named(new QTabWidget(this), "pcMain");
    tsSource = BuildLocationPage("tsSource", tr("So&urce"), lblSource, "lblSource",
                                 tr("Please specify where you which to copy data from:"), fmeLocationSrc, "fmeLocationSrc");
    tsDestination = BuildLocationPage("tsDestination", tr("Des&tination"), lblDestination, "lblDestination",
                                      tr("Please specify where you which to copy data to:"), fmeLocationDest,
                                      "fmeLocationDest");
    BuildOptionsPage();
    BuildCompressionPage();

    pbCopy = MakeButton(this, "pbCopy", tr("&Copy"));
    pbCancel = MakeButton(this, "pbCancel", tr("C&ancel"));
    lblProgressText = Named(new QLabel(tr("Progress:"), this), "lblProgressText");
    lblProgress = Named(new QLabel(this), "lblProgress");
    pbClose = MakeButton(this, "pbClose", tr("Clo&se"));

    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(6);
    buttons->addWidget(pbCopy);
    buttons->addWidget(pbCancel);
    buttons->addStretch(1);
    auto* bottom = new QHBoxLayout;
    auto* progress = new QVBoxLayout;
    progress->setSpacing(2);
    progress->addWidget(lblProgressText);
    progress->addWidget(lblProgress);
    bottom->addLayout(progress, 1);
    bottom->addWidget(pbClose, 0, Qt::AlignBottom);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(8, 8, 8, 8);
    layout->setSpacing(8);
    layout->addWidget(pcMain);
    layout->addLayout(buttons);
    layout->addLayout(bottom);
    // Fixed at the size hint of the finished layout, so the dialog cannot be resized.
    setFixedSize(sizeHint());

    connect(pbCopy, &QPushButton::clicked, this, &Tfrm_AdvancedCopy::pbCopyClick);
    connect(pbCancel, &QPushButton::clicked, this, &Tfrm_AdvancedCopy::pbCancelClick);
    connect(pbClose, &QPushButton::clicked, this, &Tfrm_AdvancedCopy::pbCloseClick);
    // Changes to the limit box and to the compression choice re-run UpdateControlStates, so the
    // dependent controls follow.
    connect(ckLimitCopy, &QCheckBox::toggled, this, &Tfrm_AdvancedCopy::ckLimitCopyClick);
    // toggled fires for the button switched off as well as the one switched on; both calls simply
    // recompute the states.
    for (QRadioButton* button : {rbNoCompression, rbCompress, rbDecompress})
        connect(button, &QRadioButton::toggled, this, &Tfrm_AdvancedCopy::rbSelectCompression);
}

// A tab with its prompt above a location frame.
QWidget* Tfrm_AdvancedCopy::BuildLocationPage(const char* name, const QString& caption, QLabel*& prompt,
                                              const char* promptName, const QString& promptText,
                                              Tfme_Location*& frame, const char* frameName)
{
    // Created without a parent; addTab gives the page to the tab widget.
    auto* page = Named(new QWidget, name);
    pcMain->addTab(page, caption);
    prompt = Named(new QLabel(promptText, page), promptName);
    frame = Named(new Tfme_Location(page), frameName);
    auto* layout = new QVBoxLayout(page);
    layout->setContentsMargins(8, 8, 8, 8);
    layout->addWidget(prompt);
    layout->addWidget(frame);
    return page;
}

void Tfrm_AdvancedCopy::BuildOptionsPage()
{
    tsOptions = Named(new QWidget, "tsOptions");
    pcMain->addTab(tsOptions, tr("Opt&ions"));
    ckLimitCopy = Named(new QCheckBox(tr("&Limit bytes to copy"), tsOptions), "ckLimitCopy");
    se64MaxBytesToCopy = MakeSpin(tsOptions, "se64MaxBytesToCopy", 0);
    lblLimitBytes = Named(new QLabel(tr("bytes"), tsOptions), "lblLimitBytes");
    lblStartOffset = Named(new QLabel(tr("Start copying source from &offset:"), tsOptions), "lblStartOffset");
    se64StartOffset = MakeSpin(tsOptions, "se64StartOffset", 0);
    lblStartOffsetBytes = Named(new QLabel(tr("bytes"), tsOptions), "lblStartOffsetBytes");
    lblBlockSize = Named(new QLabel(tr("&Buffer size:"), tsOptions), "lblBlockSize");
    // The buffer starts at 16384 bytes.
    seBlockSize = MakeSpin(tsOptions, "seBlockSize", 16384);
    // A buffer of nothing would copy nothing; more than 1 GiB would only cost memory.
    seBlockSize->SetMinValue(1);
    seBlockSize->SetMaxValue(kMaxBlockBytes);
    lblBlockSizeBytes = Named(new QLabel(tr("bytes"), tsOptions), "lblBlockSizeBytes");
    lblStartOffset->setBuddy(se64StartOffset);
    lblBlockSize->setBuddy(seBlockSize);

    auto* grid = new QGridLayout(tsOptions);
    grid->setContentsMargins(8, 8, 8, 8);
    grid->setHorizontalSpacing(6);
    grid->setVerticalSpacing(4);
    // Column 0 is a 12-pixel indent that sets each spin box under its caption, and column 3 takes
    // the spare width.
    grid->setColumnMinimumWidth(0, 12);
    grid->setColumnStretch(3, 1);
    int row = 0;
    // Each triple uses three rows: the caption spans all four columns, the spin box and unit share
    // the next row, then an 8-pixel spacer follows; the three triples fill rows 0 to 8.
    for (auto [caption, spin, unit] : {std::tuple<QWidget*, TSpinEdit64*, QLabel*>{ckLimitCopy, se64MaxBytesToCopy,
                                                                                   lblLimitBytes},
                                       {lblStartOffset, se64StartOffset, lblStartOffsetBytes},
                                       {lblBlockSize, seBlockSize, lblBlockSizeBytes}}) {
        grid->addWidget(caption, row++, 0, 1, 4);
        // A check box cannot name the spin box for screen readers as a buddy label would, so the
        // spin box takes its accessible name from the check box's caption.
        if (caption == ckLimitCopy) // a check box cannot be a buddy
            spin->setAccessibleName(PlainCaption(ckLimitCopy->text()));
        // The unit label's text becomes the spin box's accessible description.
        spin->setAccessibleDescription(unit->text());
        grid->addWidget(spin, row, 1);
        grid->addWidget(unit, row++, 2);
        grid->setRowMinimumHeight(row++, 8);
    }
    // The last spacer row stretches and pushes the options to the top.
    grid->setRowStretch(row - 1, 1);
}

void Tfrm_AdvancedCopy::BuildCompressionPage()
{
    tsCompression = Named(new QWidget, "tsCompression");
    pcMain->addTab(tsCompression, tr("Comp&ression"));
    rbNoCompression = Named(new QRadioButton(tr("&No compression"), tsCompression), "rbNoCompression");
    rbCompress =
        Named(new QRadioButton(tr("Co&mpress source before writing to destination"), tsCompression), "rbCompress");
    lblCompression = Named(new QLabel(tr("Com&pression:"), tsCompression), "lblCompression");
    cbCompressionLevel = Named(new QComboBox(tsCompression), "cbCompressionLevel");
    cbCompressionLevel->setFixedWidth(121);
    lblCompression->setBuddy(cbCompressionLevel);
    rbDecompress =
        Named(new QRadioButton(tr("&Decompress source before writing to destination"), tsCompression), "rbDecompress");

    auto* level = new QHBoxLayout;
    // The 20-pixel indent sets the level controls under the Compress choice.
    level->setContentsMargins(20, 0, 0, 0);
    level->setSpacing(6);
    level->addWidget(lblCompression);
    level->addWidget(cbCompressionLevel);
    level->addStretch(1);
    auto* layout = new QVBoxLayout(tsCompression);
    layout->setContentsMargins(8, 8, 8, 8);
    layout->setSpacing(8);
    layout->addWidget(rbNoCompression);
    layout->addWidget(rbCompress);
    layout->addLayout(level);
    layout->addWidget(rbDecompress);
    layout->addStretch(1);
}

void Tfrm_AdvancedCopy::FormShow()
{
    // Shows "n/a" until a copy reports a count.
    lblProgress->setText(tr("n/a"));
    pcMain->setCurrentWidget(tsSource);
    pbCancel->setEnabled(false);
    // The source frame opens an existing location and the destination saves to one.
    fmeLocationSrc->SetSaveLocation(fetOpen);
    fmeLocationDest->SetSaveLocation(fetSave);
    fmeLocationSrc->ResetLocation();
    fmeLocationDest->ResetLocation();
    FillCompressionLevels();
    rbNoCompression->setChecked(true);
    // A level is preselected even with No compression checked; UpdateControlStates leaves its
    // combo disabled until Compress is chosen.
    SelectCompressionLevel(clDefault);
    UpdateControlStates();
    fmeLocationSrc->setFocus(Qt::OtherFocusReason);
}

void Tfrm_AdvancedCopy::UpdateControlStates()
{
    // While busy the form is disabled and only Cancel and the progress labels stay enabled; while
    // idle it is the other way round.
    SetControlTreeEnabled(this, !FBusy, true);
    for (QWidget* control : std::initializer_list<QWidget*>{pbCancel, lblProgress, lblProgressText})
        SetControlTreeEnabled(control, FBusy, true);
    // While busy the choices stay disabled, so the per-option rules below are skipped.
    if (FBusy)
        return;
    // The limit spin box and its unit follow the limit box, and the level combo follows the
    // Compress choice.
    SetControlTreeEnabled(se64MaxBytesToCopy, ckLimitCopy->isChecked(), true);
    SetControlTreeEnabled(lblLimitBytes, ckLimitCopy->isChecked(), true);
    SetControlTreeEnabled(cbCompressionLevel, rbCompress->isChecked(), true);
    // Enabling the whole form enabled every location editor; each frame
    // enables only the editor of its chosen kind again.
    fmeLocationSrc->UpdateLocationControls();
    fmeLocationDest->UpdateLocationControls();
}

void Tfrm_AdvancedCopy::FillCompressionLevels()
{
    FillCompressionLevelCombo(cbCompressionLevel, false);
}

void Tfrm_AdvancedCopy::SelectCompressionLevel(TCompressionLevel level)
{
    SelectCompressionLevelIn(cbCompressionLevel, level);
}

TCompressionLevel Tfrm_AdvancedCopy::GetSelectedCompressionLevel() const
{
    return SelectedCompressionLevelIn(cbCompressionLevel);
}

void Tfrm_AdvancedCopy::pbCopyClick()
{
    // The owner object lives until pbCopyClick returns, and so for the whole copy.
    const TJobOwner owner(this);
    // Clears a request left over from an earlier cancelled copy.
    FCancelRequested = false;
    TCopyChoice choice;
    choice.Source = fmeLocationSrc->GetLocation();
    choice.Destination = fmeLocationDest->GetLocation();
    // The drives as they were when the locations were read, for the check after the questions.
    if (fmeLocationSrc->rbDrive->isChecked())
        choice.SourceDrive = fmeLocationSrc->dcbDrive->Choice();
    if (fmeLocationDest->rbDrive->isChecked())
        choice.DestinationDrive = fmeLocationDest->dcbDrive->Choice();
    choice.StartOffset = se64StartOffset->Value();
    // Without the limit box, MaxBytes is -1 whatever the spin box holds.
    choice.MaxBytes = ckLimitCopy->isChecked() ? se64MaxBytesToCopy->Value() : -1;
    choice.BlockSize = seBlockSize->Value();
    // Compress wins over Decompress; with neither checked there is no compression.
    choice.Compression = rbCompress->isChecked() ? ccCompress : rbDecompress->isChecked() ? ccDecompress : ccNone;
    // The level is read even when compression is off.
    choice.Level = GetSelectedCompressionLevel();
    choice.DestinationIsDevice = fmeLocationDest->rbDevice->isChecked();

    // The count goes to the dialog's own label. The engine's error is not
    // caught here: the application's error box shows it.
    TLabelProgress progress(lblProgress, FCancelRequested);
    // Each time Run reports a change, the callback stores the busy state and refreshes the
    // controls.
    Run(Host(), choice, [this](bool busy) {
        FBusy = busy;
        UpdateControlStates();
    }, &progress);
}

void Tfrm_AdvancedCopy::pbCancelClick()
{
    // Only sets the flag; the copy sees it through TLabelProgress::CancelRequested.
    FCancelRequested = true;
}

void Tfrm_AdvancedCopy::pbCloseClick()
{
    // Closing always ends the dialog as accepted.
    done(QDialog::Accepted);
}

void Tfrm_AdvancedCopy::ckLimitCopyClick()
{
    UpdateControlStates();
}

void Tfrm_AdvancedCopy::rbSelectCompression()
{
    UpdateControlStates();
}

void Tfrm_AdvancedCopy::keyPressEvent(QKeyEvent* event)
{
    // Cancel and Close both answer Esc; only one of them is enabled at a time.
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        if (pbCancel->isEnabled())
            pbCancel->click();
        else if (pbClose->isEnabled())
            pbClose->click();
        // Esc is consumed even when neither button is enabled, so the base class never handles it.
        return;
    }
    // Other keys, and Esc with a modifier, get the base class's handling.
    TKivForm::keyPressEvent(event);
}

void Tfrm_AdvancedCopy::reject()
{
    if (FBusy) {
        // While a copy runs, the close box only asks it to stop and the dialog stays open.
        pbCancelClick();
        return;
    }
    TKivForm::reject();
}
