#pragma once
// The engine host of the command line: one progress line on stderr when it is
// a terminal, messages printed, questions asked on stdin, and Ctrl+C turned
// into a cancel request the running engine reads at its next checkpoint.
#include "engine/EngineHost.h"

namespace cli {

class TTerminalProgress;

class TTerminalHost : public IEngineHost {
public:
    TTerminalHost(bool quiet, bool assumeYes);

    std::unique_ptr<IProgressWindow> CreateProgress() override;
    void ProcessEvents() override {}
    int ShowMessage(const std::string& text, TMsgDlgType type, TMsgDlgButtons buttons) override;
    void ShowError(const std::string& text, const std::string& detail) override;
    int ShowMessageWithDetail(const std::string& text, TMsgDlgType type, TMsgDlgButtons buttons,
                              const std::string& detail) override;
    void BeginBusyCursor() override {}
    void EndBusyCursor() override {}
    void ShowFileList(const std::string& title, const std::vector<std::string>& files) override;
    // Which right is missing, and the advice to run the command again with sudo.
    void OfferAdministratorRights(const std::string& text) override;
    std::string AdministratorRightsAdvice() const override;

    // Ctrl+C (SIGINT) and SIGTERM set the cancel request instead of killing
    // the process, so files are closed properly; a second Ctrl+C kills.
    static void InstallInterruptHandler();
    static bool Interrupted();

private:
    friend class TTerminalProgress;
    // A progress line being drawn ends before anything else is printed.
    void EndProgressLine();

    bool FShowProgress;
    bool FAssumeYes;
    TTerminalProgress* FProgressLine = nullptr;
};

} // namespace cli
