/*
 * The dialog verifies, probes and limits to real size the removable drive picked in cbDrive, and
 * appends every job's lines to one read-only report. Each job runs inside its click handler
 * through the engine host. Its busy callback sets FBusy and greys the whole control tree through
 * UpdateControlStates, so Close, Escape and a second click do nothing while it runs. FormShow
 * resets one showing; after that the report, the last run's letter and date and the measured
 * speeds accumulate and feed Save and the separate chart window.
 */
#include "forms/form_VerifyCapacity.h"

#include "storage/DateTime.h"
#include "storage/DriveList.h"
#include "ui/ControlTree.h"
#include "ui/DriveCombo.h"
#include "ui/KivFileDialogs.h"
#include "ui/QtEngineHost.h"
#include "forms/form_LimitToRealSize.h"
#include "verify/CapacityStage.h"
#include "verify/LimitToRealSize.h"
#include "verify/ProbeJob.h"
#include "verify/VerifyJob.h"

#include <QAbstractItemView>
#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollBar>
#include <QStyledItemDelegate>
#include <QTextCursor>
#include <QTextEdit>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// The drive list's items are plain text rows of a fixed height.
class TFixedHeightItems : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        // Keeps the width the style computes for the row's text and pins the height at 13 pixels,
        // whatever the font gives.
        return {QStyledItemDelegate::sizeHint(option, index).width(), 13};
    }
};

// A word-wrapped label, so a long sentence folds to the window's width instead of widening the
// window.
QLabel* WrappedLabel(QWidget* parent, const char* name, const QString& text)
{
    auto* label = Named(new QLabel(text, parent), name);
    label->setWordWrap(true);
    return label;
}

// Read-only, but read line by line with the keyboard's cursor, as a screen
// reader does, and scrolled with the keys.
void MakeReadOnly(QTextEdit* report)
{
    // setReadOnly on its own leaves only mouse selection; adding the keyboard flag gives back the
    // caret that the arrow keys move through the lines.
    report->setReadOnly(true);
    report->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
}

} // namespace

TfrmVerifyCapacity::TfrmVerifyCapacity(QWidget* parent) : TKivForm(parent)
{
    setObjectName("frmVerifyCapacity");
    setWindowTitle(tr("Verify Capacity"));
    setFont(QFont("Tahoma", 8));
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);

    Label4 = WrappedLabel(this, "Label4",
                          tr("This tool will allow you to verify the *actual* capacity of a drive, and will detect "
                             "\"fake\" flash memory cards/USB drives"));
    Label5 = WrappedLabel(this, "Label5",
                          tr("WARNING: This tool does a thorough job, and as a result will destroy any data you have "
                             "on the selected drive, requiring you to reformat it afterwards."));
    // Text on the form's button face is drawn in the button-text colour.
    QPalette warning = Label5->palette();
    // Only this label's own foreground role turns red; the other labels keep the palette they
    // inherit.
    warning.setColor(Label5->foregroundRole(), Qt::red);
    Label5->setPalette(warning);
    Label2 = Named(new QLabel(tr("Please select the &drive to be verified:"), this), "Label2");
    cbDrive = Named(new QComboBox(this), "cbDrive");
    cbDrive->setEditable(false);
    // The delegate has cbDrive as its parent, so it is destroyed with the combo box.
    cbDrive->setItemDelegate(new TFixedHeightItems(cbDrive));
    // The buddy makes the &d mnemonic of Label2 move focus to the drive list; Label3 does the same
    // for the report further down.
    Label2->setBuddy(cbDrive);
    ckQuickCheck = Named(new QCheckBox(tr("Perform &quick check"), this), "ckQuickCheck");
    Label1 = WrappedLabel(this, "Label1",
                          tr("Unchecking this checkbox will give a more accurate count of usable bytes available on "
                             "the drive (to the nearest 512 bytes as opposed to 1MB), but takes longer. Most users "
                             "should leave this option checked."));
    pbVerify = Named(new QPushButton(tr("&Verify"), this), "pbVerify");
    // Enter runs Verify. The other buttons turn autoDefault off so that focus resting on one of
    // them does not take Enter away from Verify.
    pbVerify->setDefault(true);
    pbVerify->setFixedSize(75, 25);
    Label3 = Named(new QLabel(tr("&Analysis:"), this), "Label3");
    reReport = Named(new QTextEdit(this), "reReport");
    reReport->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    reReport->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    reReport->setLineWrapMode(QTextEdit::NoWrap);
    reReport->setBackgroundRole(QPalette::Button);
    // The text area paints its background with Base, so copying the Button colour into Base gives
    // the report the dialog's face colour.
    QPalette face = reReport->palette();
    face.setColor(QPalette::Base, face.color(QPalette::Button));
    reReport->setPalette(face);
    Label3->setBuddy(reReport);
    pbSave = Named(new QPushButton(tr("&Save..."), this), "pbSave");
    pbSave->setAutoDefault(false);
    pbSave->setFixedSize(75, 25);
    pbClose = Named(new QPushButton(tr("&Close"), this), "pbClose");
    pbClose->setAutoDefault(false);
    pbClose->setFixedSize(75, 25);
    pbChart = Named(new QPushButton(tr("Speed c&hart..."), this), "pbChart");
    pbChart->setAutoDefault(false);
    pbChart->setFixedHeight(25);
    // Unlike its neighbours, the chart button has only a minimum width, so its longer caption can
    // widen it.
    pbChart->setMinimumWidth(75);

    pbProbe = Named(new QPushButton(tr("&Probe"), this), "pbProbe");
    pbProbe->setAutoDefault(false);
    pbProbe->setFixedSize(75, 25);
    pbProbe->setToolTip(tr("Find the real capacity in seconds, keeping the drive's data"));
    pbLimit = Named(new QPushButton(tr("&Limit to real size…"), this), "pbLimit");
    pbLimit->setAutoDefault(false);
    pbLimit->setFixedHeight(25);
    // Hidden until a probe calls the chosen drive a fake; pbProbeClick and pbLimitClick show and
    // hide it.
    pbLimit->setVisible(false);

    WidenToCaptions({pbProbe, pbVerify}, 75);
    WidenToCaptions({pbSave, pbClose}, 75);
    auto* verifyRow = new QHBoxLayout;
    verifyRow->addWidget(pbLimit);
    // The stretch pushes Probe and Verify to the right edge and leaves Limit alone at the left.
    verifyRow->addStretch(1);
    verifyRow->addWidget(pbProbe);
    verifyRow->addWidget(pbVerify);
    auto* bottomRow = new QHBoxLayout;
    bottomRow->addStretch(1);
    bottomRow->addWidget(pbChart);
    bottomRow->addWidget(pbSave);
    bottomRow->addWidget(pbClose);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(8, 8, 8, 8);
    layout->setSpacing(6);
    layout->addWidget(Label4);
    layout->addWidget(Label5);
    layout->addSpacing(4);
    layout->addWidget(Label2);
    layout->addWidget(cbDrive);
    layout->addWidget(ckQuickCheck);
    layout->addWidget(Label1);
    layout->addLayout(verifyRow);
    layout->addWidget(Label3);
    layout->addWidget(reReport, 1); // the report grows with the window
    layout->addLayout(bottomRow);
    // The starting size is also the smallest; any extra height goes to the report.
    setMinimumSize(372, 453);
    resize(372, 453);

    connect(pbVerify, &QPushButton::clicked, this, &TfrmVerifyCapacity::pbVerifyClick);
    connect(pbSave, &QPushButton::clicked, this, &TfrmVerifyCapacity::pbSaveClick);
    connect(pbClose, &QPushButton::clicked, this, &TfrmVerifyCapacity::pbCloseClick);
    connect(pbChart, &QPushButton::clicked, this, &TfrmVerifyCapacity::pbChartClick);
    // Tab follows the layout, the row of Limit, Probe and Verify from the left.
    const QList<QWidget*> order = {cbDrive, ckQuickCheck, pbLimit, pbProbe, pbVerify, reReport, pbChart, pbSave, pbClose};
    // Chains each widget to the next: the 9 entries give 8 setTabOrder calls, from cbDrive through
    // to pbClose.
    for (qsizetype i = 1; i < order.size(); ++i)
        setTabOrder(order[i - 1], order[i]);

    connect(pbProbe, &QPushButton::clicked, this, &TfrmVerifyCapacity::pbProbeClick);
    connect(pbLimit, &QPushButton::clicked, this, &TfrmVerifyCapacity::pbLimitClick);
}

void TfrmVerifyCapacity::FormShow()
{
    // Every showing starts clean: no run, nothing to save or chart, an empty report and no fake
    // verdict.
    FBusy = false;
    FSaveEnabled = false;
    FillRemovableDriveList(cbDrive);
    ckQuickCheck->setChecked(true);
    SetControlTreeEnabled(pbSave, false, true);
    FChartEnabled = false;
    FSpeed = {};
    SetControlTreeEnabled(pbChart, false, true);
    // FChart is a QPointer, so it is null once the chart window has been destroyed, and a leftover
    // window from the last showing is closed.
    if (FChart)
        FChart->close();
    reReport->clear();
    FReportLineCount = 0;
    FFakeLetter = 0;
    pbLimit->setVisible(false);
    MakeReadOnly(reReport);
    reReport->setAcceptRichText(false);
    cbDrive->setFocus(Qt::OtherFocusReason);
}

void TfrmVerifyCapacity::UpdateControlStates()
{
    // While busy this disables everything. When idle it enables everything, so Save and Chart must
    // then be put back to their own flags, or they would light up before any run.
    SetControlTreeEnabled(this, !FBusy, true);
    // The report stays a read-only view that can be scrolled, also while busy.
    MakeReadOnly(reReport);
    if (!FBusy) {
        SetControlTreeEnabled(pbSave, FSaveEnabled, true);
        SetControlTreeEnabled(pbChart, FChartEnabled, true);
    }
}

void TfrmVerifyCapacity::pbVerifyClick()
{
    if (FBusy)
        return;
    // Held for the whole handler, across Run and the updates after it.
    const TJobOwner owner(this);
    TVerifyChoice choice;
    choice.Drive.Choice = ChosenDrive(cbDrive);
    choice.QuickCheck = ckQuickCheck->isChecked();
    TVerifyOutput output;
    output.Report = [this](const std::string& line) { AppendReportLine(line); };
    output.Speed = [this](const TCardSpeed& speed) {
        // A run that measured nothing (its drive never opened) leaves the last chart.
        const bool measured = std::any_of(speed.Write.Slices().begin(), speed.Write.Slices().end(),
                                          [](const TSpeedSlice& slice) { return slice.Measured(); });
        // Without this check, a failed open would replace good speeds with empty ones and enable
        // the chart for them.
        if (!measured)
            return;
        FSpeed = speed;
        FChartEnabled = true;
        // An open chart window follows each new measurement at once.
        if (FChart)
            FChart->SetSpeed(FSpeed, FLastLetter, FLastRunDate);
    };
    // Stays false unless the busy callback was ever called with true; then Save and Chart keep the
    // state they had before the click.
    bool ran = false;
    Run(Host(), choice, output, [&](bool busy) {
        if (busy) {
            // The drive and date of this run, for the name Save offers.
            ran = true;
            // Taken when the job starts, so the name Save offers names this run even if the user
            // changes cbDrive afterwards.
            FLastLetter = choice.Drive.Choice.Letter;
            FLastRunDate = CurrentDateTime();
        }
        FBusy = busy;
        UpdateControlStates();
    });
    if (!ran)
        return;
    // From here on Save stays enabled for the rest of the showing; only FormShow clears
    // FSaveEnabled.
    FSaveEnabled = true;
    SetControlTreeEnabled(pbSave, true, true);
    // Stays disabled if no run of this showing has measured any write slice yet.
    SetControlTreeEnabled(pbChart, FChartEnabled, true);
}

void TfrmVerifyCapacity::pbChartClick()
{
    // Created once, as a child of this dialog; later clicks reuse it and refresh it with the
    // current speeds.
    if (!FChart)
        FChart = new TfrmSpeedChart(this);
    FChart->SetSpeed(FSpeed, FLastLetter, FLastRunDate);
    FChart->show();
    // raise and activateWindow bring back a window that is already open but hidden behind another.
    FChart->raise();
    FChart->activateWindow();
}

void TfrmVerifyCapacity::AppendSeparator()
{
    // Only between runs: the first run of a showing starts the report without a leading line of 40
    // dashes.
    if (FReportLineCount > 0)
        AppendReportLine(std::string(40, '-'));
}

void TfrmVerifyCapacity::pbProbeClick()
{
    if (FBusy)
        return;
    const TJobOwner owner(this);
    TProbeChoice choice;
    choice.Drive.Choice = ChosenDrive(cbDrive);
    const TProbeJobResult result = RunProbeJob(
        Host(), choice, [this](const std::string& line) { AppendReportLine(line); },
        [&](bool busy) {
            if (busy) {
                // The separator and the run's letter and date are written as the probe starts,
                // before its first report line.
                AppendSeparator();
                FLastLetter = choice.Drive.Choice.Letter;
                FLastRunDate = CurrentDateTime();
                FSaveEnabled = true;
            }
            FBusy = busy;
            UpdateControlStates();
        });
    // Without a probe result, the earlier fake verdict and the Limit button are left as they were.
    if (result.Probe) {
        // For example, a probe of F: that finds a fake sets 'F' and shows Limit; a later probe of
        // any drive with a different outcome hides it again.
        FFakeLetter = result.Outcome == TProbeOutcome::poFake ? choice.Drive.Choice.Letter : 0;
        pbLimit->setVisible(FFakeLetter != 0);
    }
    SetControlTreeEnabled(pbSave, FSaveEnabled, true);
}

void TfrmVerifyCapacity::pbLimitClick()
{
    // Reached only through the visible Limit button, which exists only after a fake verdict.
    if (FBusy || FFakeLetter == 0)
        return;
    TLimitChoice choice;
    // The limit dialog is answered before the job owner is taken; a cancel there leaves the report
    // untouched.
    if (!AskLimitToRealSize(this, FFakeLetter, choice))
        return;
    const TJobOwner owner(this);
    // If the drive is no longer listed, the bare letter is used, with the rest of the choice left
    // at its defaults.
    choice.Drive.Choice = ListedDriveChoice(FFakeLetter).value_or(TDriveChoice{FFakeLetter, {}});
    bool separated = false;
    const TExitStatus status = Run(Host(), choice, [this](const std::string& line) { AppendReportLine(line); },
                                   [&](bool busy) {
                                       // Busy can change more than once in one run; the flag keeps
                                       // the separator to a single line, drawn at the first start.
                                       if (busy && !separated) {
                                           separated = true;
                                           AppendSeparator();
                                       }
                                       FBusy = busy;
                                       UpdateControlStates();
                                   });
    // Limited, the card is genuine at its new size.
    if (status == esSuccess) {
        FFakeLetter = 0;
        pbLimit->setVisible(false);
    }
    SetControlTreeEnabled(pbSave, FSaveEnabled, true);
}

void TfrmVerifyCapacity::AppendReportLine(const std::string& line)
{
    // As plain text whatever it holds, each line a paragraph of its own; the
    // newest line stays in view.
    QTextCursor cursor(reReport->document());
    cursor.movePosition(QTextCursor::End);
    // The first line fills the document's empty first block; every later line opens a new block.
    // For example, the third line finds the count at 2, inserts a block and leaves the count at 3.
    if (FReportLineCount++ > 0)
        cursor.insertBlock();
    // Inserted as plain text, so markup characters in a line are shown as they stand.
    cursor.insertText(QString::fromLocal8Bit(line.c_str()));
    // Scrolls to the end after each line, so the newest line stays in view while a job runs.
    reReport->verticalScrollBar()->setValue(reReport->verticalScrollBar()->maximum());
}

int64_t TfrmVerifyCapacity::RunCapacityStage(const std::string& devicePath, bool writeStage, int64_t expectedSize,
                                             uint32_t blockSize)
{
    // The leading :: calls the global function of the same name; without it the member would call
    // itself.
    return ::RunCapacityStage(devicePath, writeStage, expectedSize, blockSize);
}

void TfrmVerifyCapacity::FillVerifyBlock(int32_t blockNumber, std::span<uint8_t> block)
{
    ::FillVerifyBlock(blockNumber, block);
}

std::vector<std::string> TfrmVerifyCapacity::ReportLines() const
{
    std::vector<std::string> lines;
    // An empty document's plain text splits into one empty string, so a report with no lines is
    // returned as no lines at all.
    if (FReportLineCount == 0)
        return lines;
    // toPlainText joins blocks with '\n', so splitting gives back one entry per appended line,
    // converted back to local 8-bit.
    for (const QString& line : reReport->toPlainText().split('\n'))
        lines.push_back(line.toLocal8Bit().toStdString());
    return lines;
}

void TfrmVerifyCapacity::pbSaveClick()
{
    TKivSaveDialog dialog;
    // The suggested name comes from the last run's drive and date, which stay 0 until a run has
    // started.
    dialog.FileName = VerifyReportFileName(FLastLetter, FLastRunDate);
    // Only a regular file takes the report: never a device, a folder or a link.
    if (dialog.Execute())
        SaveVerifyReport(dialog.FileName, ReportLines());
}

void TfrmVerifyCapacity::pbCloseClick()
{
    // Does nothing while a job runs; the progress window's Cancel is the way to stop it.
    if (!FBusy)
        close();
}

void TfrmVerifyCapacity::reject()
{
    // Escape and the close box are ignored while busy, so the dialog cannot close under a running
    // job.
    if (FBusy)
        return;
    TKivForm::reject();
}
