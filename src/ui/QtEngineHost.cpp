#include "ui/QtEngineHost.h"

#include "engine/HostMessages.h"
#include "ui/AdminRestart.h"
#include "ui/CardsProgressDlg.h"
#include "ui/EventPump.h"
#include "ui/FileList_U.h"
#include "ui/KivForms.h"
#include "ui/KivProgressDlg.h"

#include <QApplication>
#include <QLabel>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QTextEdit>
#include <QVBoxLayout>

namespace {

struct TButtonMapping {
    TMsgDlgBtn Button;
    QMessageBox::StandardButton Standard;
    int Result;
};

// What the Close button answers: the system's ID of a message's Close button.
constexpr int kCloseResult = 8;

// The buttons a message can show. mbAbort appears as a Close button; the
// rest of the set (Ignore, All, Yes to all, No to all, Help) has no place on
// a message and is left out.
constexpr TButtonMapping kButtons[] = {
    {mbYes, QMessageBox::Yes, mrYes},
    {mbNo, QMessageBox::No, mrNo},
    {mbOK, QMessageBox::Ok, mrOk},
    {mbCancel, QMessageBox::Cancel, mrCancel},
    {mbAbort, QMessageBox::Close, kCloseResult},
    {mbRetry, QMessageBox::Retry, mrRetry},
};

QMessageBox::Icon IconOf(TMsgDlgType type)
{
    switch (type) {
    case mtWarning:
        return QMessageBox::Warning;
    case mtError:
        return QMessageBox::Critical;
    case mtInformation:
        return QMessageBox::Information;
    case mtConfirmation:
        return QMessageBox::Question;
    case mtCustom:
        break;
    }
    return QMessageBox::NoIcon;
}

QPointer<QWidget> RunningJobOwner;

} // namespace

TJobOwner::TJobOwner(QWidget* dialog) : FPrevious(RunningJobOwner)
{
    RunningJobOwner = dialog;
}

TJobOwner::~TJobOwner()
{
    RunningJobOwner = FPrevious;
}

QWidget* TJobOwner::Current()
{
    if (RunningJobOwner)
        return RunningJobOwner;
    if (QWidget* modal = QApplication::activeModalWidget())
        return modal;
    return QApplication::activeWindow();
}

std::unique_ptr<ICardsProgressWindow> TQtEngineHost::CreateCardsProgress(const std::vector<std::string>& cards)
{
    return std::make_unique<TCardsProgressDialog>(cards, TJobOwner::Current());
}

std::unique_ptr<IProgressWindow> TQtEngineHost::CreateProgress()
{
    return std::make_unique<TKivProgressDialog>(TJobOwner::Current());
}

void TQtEngineHost::ProcessEvents()
{
    PumpEvents();
}

int TQtEngineHost::ShowMessage(const std::string& text, TMsgDlgType type, TMsgDlgButtons buttons)
{
    return ShowBox(text, type, buttons, {});
}

int TQtEngineHost::ShowQuestion(const std::string& text, TMsgDlgType type, TMsgDlgButtons buttons,
                                TMsgDlgBtn defaultButton)
{
    return ShowBox(text, type, buttons, {}, defaultButton);
}

void TQtEngineHost::ShowError(const std::string& text, const std::string& detail)
{
    ShowBox(text, mtError, Buttons({mbOK}), detail);
}

int TQtEngineHost::ShowMessageWithDetail(const std::string& text, TMsgDlgType type, TMsgDlgButtons buttons,
                                         const std::string& detail)
{
    return ShowBox(text, type, buttons, detail);
}

int TQtEngineHost::ShowBox(const std::string& text, TMsgDlgType type, TMsgDlgButtons buttons,
                           const std::string& detail, TMsgDlgBtn defaultButton)
{
    // Message texts break lines with CR LF; file names may hold '<'.
    const QString shown = QString::fromStdString(text).replace("\r\n", "\n");
    QMessageBox box(IconOf(type), QString::fromStdString(MessageDialogTitle(type)), shown, QMessageBox::NoButton,
                    TJobOwner::Current());
    box.setObjectName("MessageBox");
    box.setTextFormat(Qt::PlainText);
    if (!detail.empty())
        box.setDetailedText(QString::fromStdString(detail));
    for (const auto& mapping : kButtons) {
        if (buttons & Buttons({mapping.Button}))
            box.addButton(mapping.Standard);
    }
    if (box.buttons().isEmpty())
        box.addButton(QMessageBox::Ok);
    // Every question of this program that offers No asks before data is
    // overwritten or destroyed: No is its default, so Enter never says Yes,
    // unless the question names the button that keeps the data safe.
    if (buttons & Buttons({mbNo}))
        box.setDefaultButton(QMessageBox::No);
    for (const auto& mapping : kButtons)
        if (mapping.Button == defaultButton && (buttons & Buttons({defaultButton})))
            box.setDefaultButton(mapping.Standard);
    box.exec();
    const auto pressed = box.standardButton(box.clickedButton());
    for (const auto& mapping : kButtons) {
        if (mapping.Standard == pressed)
            return mapping.Result;
    }
    // Closed without a button: what Escape means in the button set.
    return buttons & Buttons({mbCancel}) ? mrCancel : buttons & Buttons({mbNo}) ? mrNo : mrNone;
}

void TQtEngineHost::BeginBusyCursor()
{
    QApplication::setOverrideCursor(Qt::WaitCursor);
}

void TQtEngineHost::EndBusyCursor()
{
    QApplication::restoreOverrideCursor();
}

void TQtEngineHost::ShowFileList(const std::string& title, const std::vector<std::string>& files)
{
    TFileList_F window(TJobOwner::Current());
    window.lbFiles->show();
    window.lblTitle->setText(QString::fromStdString(title));
    window.lbFiles->setAccessibleName(window.lblTitle->text());
    for (const auto& file : files) {
        auto* item = new QListWidgetItem(QString::fromLocal8Bit(file), window.lbFiles);
        item->setData(TFileList_F::kPathBytesRole, QByteArray::fromStdString(file));
    }
    window.exec();
}

void TQtEngineHost::ShowReportLines(const std::string& title, const std::vector<std::string>& lines)
{
    TFileList_F window(TJobOwner::Current());
    window.lblTitle->setText(QString::fromStdString(title));
    window.reReport->setAccessibleName(window.lblTitle->text());
    QString text;
    for (const auto& line : lines)
        text += QString::fromLocal8Bit(line) + "\n";
    window.reReport->setPlainText(text);
    window.reReport->show();
    window.exec();
}

void TQtEngineHost::OfferAdministratorRights(const std::string& text)
{
    OfferAdministratorRestart(text);
}
