#pragma once
// The desktop program's engine host: real windows, Qt's event loop and
// Qt's override cursor.
#include "engine/EngineHost.h"

class TQtEngineHost : public IEngineHost {
public:
    std::unique_ptr<IProgressWindow> CreateProgress() override;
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

private:
    // defaultButton: the button Enter presses; mbHelp for the rule of the house.
    int ShowBox(const std::string& text, TMsgDlgType type, TMsgDlgButtons buttons, const std::string& detail,
                TMsgDlgBtn defaultButton = mbHelp);
};
