#pragma once
// The desktop program's engine host: real windows, Qt's event loop and
// Qt's override cursor.
#include "engine/EngineHost.h"

#include <QPointer>
#include <QWidget>

// The dialog whose job runs now owns every window the job opens: progress
// windows, questions, messages and the report window. Owned, they belong to
// the family of the dialog running modally, so Qt lets them take input, and
// window managers keep them in front of it; an unowned progress window is
// blocked and kept behind, and its Cancel cannot be reached. A dialog names
// itself for the length of each job it starts.
class TJobOwner {
public:
    explicit TJobOwner(QWidget* dialog);
    ~TJobOwner();
    TJobOwner(const TJobOwner&) = delete;
    TJobOwner& operator=(const TJobOwner&) = delete;

    // The dialog of the running job; without one, the dialog running
    // modally in front (an error that ended a job is shown after it), else
    // the active window.
    static QWidget* Current();

private:
    QPointer<QWidget> FPrevious;
};

class TQtEngineHost : public IEngineHost {
public:
    std::unique_ptr<IProgressWindow> CreateProgress() override;
    std::unique_ptr<ICardsProgressWindow> CreateCardsProgress(const std::vector<std::string>& cards) override;
    void ProcessEvents() override;
    int ShowMessage(const std::string& text, TMsgDlgType type, TMsgDlgButtons buttons) override;
    int ShowQuestion(const std::string& text, TMsgDlgType type, TMsgDlgButtons buttons,
                     TMsgDlgBtn defaultButton) override;
    void ShowError(const std::string& text, const std::string& detail) override;
    int ShowMessageWithDetail(const std::string& text, TMsgDlgType type, TMsgDlgButtons buttons,
                              const std::string& detail) override;
    void BeginBusyCursor() override;
    void EndBusyCursor() override;
    void ShowFileList(const std::string& title, const std::vector<std::string>& files) override;
    void ShowReportLines(const std::string& title, const std::vector<std::string>& lines) override;
    // The restart through polkit, or how to start as an administrator.
    void OfferAdministratorRights(const std::string& text) override;
    bool OffersRestartForRights() const override { return true; }

private:
    // defaultButton: the button Enter presses; mbHelp for the rule of the house.
    int ShowBox(const std::string& text, TMsgDlgType type, TMsgDlgButtons buttons, const std::string& detail,
                TMsgDlgBtn defaultButton = mbHelp);
};
