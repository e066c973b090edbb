#pragma once
// An engine host for tests: it records every message, progress window,
// busy cursor and file list an engine asks for, and answers questions from
// a script. A question nobody scripted is a test fault and throws.
#include "engine/EngineHost.h"

#include <deque>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace testsupport {

struct TRecordedMessage {
    std::string Text;
    TMsgDlgType Type;
    TMsgDlgButtons Buttons;
    int Answer;
    std::string Detail; // the cause shown beside an error or a message
    int DefaultButton = -1; // the TMsgDlgBtn a question named as its default, or -1
};

// What happened to one progress window; it outlives the window.
struct TProgressRecord {
    std::vector<std::string> Captions;
    int64_t Min64 = 0;
    int64_t Max64 = 0;
    std::vector<int64_t> Positions; // after every position update, in order
    std::vector<std::pair<int32_t, int32_t>> Passes; // each pass begun, and the number of passes
    TProgressUnit Unit = TProgressUnit::puBytes;
    bool ShowTimeEstimate = false;
    bool Shown = false;
    bool Destroyed = false;
    bool CancelRequested = false;
};

struct TRecordedFileList {
    std::string Title;
    std::vector<std::string> Files;
};

class TScriptedHost : public IEngineHost {
public:
    // Installs itself as the process's host and puts the previous one back
    // when it goes.
    TScriptedHost();
    ~TScriptedHost() override;
    TScriptedHost(const TScriptedHost&) = delete;
    TScriptedHost& operator=(const TScriptedHost&) = delete;

    // The next questions' answers, in order (mrYes, mrNo, mrOk, ...).
    void Answer(std::initializer_list<int> answers);
    // Progress windows created from now on request cancel after this many
    // position updates; a negative count never cancels.
    void CancelAfterUpdates(int updates) { FCancelAfter = updates; }

    const std::vector<TRecordedMessage>& Messages() const { return FMessages; }
    // The texts of the messages, in order.
    std::vector<std::string> MessageTexts() const;
    const std::vector<std::shared_ptr<TProgressRecord>>& Progress() const { return FProgress; }
    const std::vector<TRecordedFileList>& FileLists() const { return FFileLists; }
    size_t PendingAnswers() const { return FAnswers.size(); }
    int ProcessEventsCalls() const { return FProcessEventsCalls; }
    int BusyDepth() const { return FBusyDepth; }
    int BusyCursorUses() const { return FBusyCursorUses; }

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
    IEngineHost* FPrevious;
    std::deque<int> FAnswers;
    std::vector<TRecordedMessage> FMessages;
    std::vector<std::shared_ptr<TProgressRecord>> FProgress;
    std::vector<TRecordedFileList> FFileLists;
    int FCancelAfter = -1;
    int FProcessEventsCalls = 0;
    int FBusyDepth = 0;
    int FBusyCursorUses = 0;
};

} // namespace testsupport
