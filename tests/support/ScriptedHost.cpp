/*
 * Stands in for the program's host in tests: messages take their answers from a queue, and every
 * message, progress window, busy cursor and file list is recorded. Each instance installs itself
 * as the host on construction and puts the previous one back on destruction. Progress windows
 * write into shared records kept in FProgress, so a test can inspect a window after the code under
 * test has destroyed it.
 */
#include "support/ScriptedHost.h"

namespace testsupport {

namespace {

class TScriptedProgress : public IProgressWindow {
public:
    // A negative cancelAfter never requests cancel.
    TScriptedProgress(std::shared_ptr<TProgressRecord> record, int cancelAfter)
        : FRecord(std::move(record)), FCancelAfter(cancelAfter)
    {
    }
    ~TScriptedProgress() override { FRecord->Destroyed = true; }

    void SetCaption(const std::string& caption) override { FRecord->Captions.push_back(caption); }
    void SetMin64(int64_t value) override { FRecord->Min64 = value; }
    void SetMax64(int64_t value) override { FRecord->Max64 = value; }
    int64_t Max64() const override { return FRecord->Max64; }
    void SetPosition64(int64_t value) override { Update(value); }
    // Turns remaining work into a position: with Max 100 and 30 remaining, position 70 is
    // recorded.
    void SetRemaining64(int64_t value) override { Update(FRecord->Max64 - value); }
    void StepPosition64() override
    {
        // Steps one past the last recorded position, starting at 1 when none is recorded.
        Update((FRecord->Positions.empty() ? 0 : FRecord->Positions.back()) + 1);
    }
    void SetShowTimeEstimate(bool show) override { FRecord->ShowTimeEstimate = show; }
    bool CancelRequested() const override { return FRecord->CancelRequested; }
    void Show() override { FRecord->Shown = true; }
    void SetUnit(TProgressUnit unit) override { FRecord->Unit = unit; }
    void SetPass(int32_t pass, int32_t passes) override { FRecord->Passes.emplace_back(pass, passes); }

private:
    void Update(int64_t position)
    {
        FRecord->Positions.push_back(position);
        // With cancelAfter 3 the third update requests cancel, and it stays requested; 0 cancels
        // at the first update.
        if (FCancelAfter >= 0 && static_cast<int>(FRecord->Positions.size()) >= FCancelAfter)
            FRecord->CancelRequested = true;
    }

    std::shared_ptr<TProgressRecord> FRecord;
    int FCancelAfter;
};

} // namespace

// The previous host is captured before SetHost(this), so nested hosts must be destroyed in reverse
// order of creation.
TScriptedHost::TScriptedHost() : FPrevious(HasHost() ? &Host() : nullptr)
{
    SetHost(this);
}

TScriptedHost::~TScriptedHost()
{
    SetHost(FPrevious);
}

void TScriptedHost::Answer(std::initializer_list<int> answers)
{
    // Answers accumulate across calls and are taken oldest first by ShowMessage.
    FAnswers.insert(FAnswers.end(), answers);
}

std::unique_ptr<IProgressWindow> TScriptedHost::CreateProgress()
{
    FProgress.push_back(std::make_shared<TProgressRecord>());
    // The cancel count is the value at creation, so changing it later affects only windows created
    // afterwards.
    return std::make_unique<TScriptedProgress>(FProgress.back(), FCancelAfter);
}

std::vector<std::string> TScriptedHost::MessageTexts() const
{
    std::vector<std::string> texts;
    for (const auto& message : FMessages)
        texts.push_back(message.Text);
    return texts;
}

void TScriptedHost::ProcessEvents()
{
    ++FProcessEventsCalls;
}

void TScriptedHost::ShowError(const std::string& text, const std::string& detail)
{
    // Goes through ShowMessage, so an error consumes a scripted answer and throws when none is
    // left.
    ShowMessage(text, mtError, Buttons({mbOK}));
    FMessages.back().Detail = detail;
}

int TScriptedHost::ShowMessageWithDetail(const std::string& text, TMsgDlgType type, TMsgDlgButtons buttons,
                                         const std::string& detail)
{
    const int answer = ShowMessage(text, type, buttons);
    FMessages.back().Detail = detail;
    return answer;
}

int TScriptedHost::ShowMessage(const std::string& text, TMsgDlgType type, TMsgDlgButtons buttons)
{
    if (FAnswers.empty()) {
        // The unexpected message is recorded with mrNone before the throw, so a test can still see
        // which text arrived.
        FMessages.push_back({text, type, buttons, mrNone});
        throw std::logic_error("unscripted message: " + text);
    }
    const int answer = FAnswers.front();
    FAnswers.pop_front();
    FMessages.push_back({text, type, buttons, answer});
    return answer;
}

int TScriptedHost::ShowQuestion(const std::string& text, TMsgDlgType type, TMsgDlgButtons buttons,
                                TMsgDlgBtn defaultButton)
{
    const int answer = ShowMessage(text, type, buttons);
    FMessages.back().DefaultButton = defaultButton;
    return answer;
}

void TScriptedHost::BeginBusyCursor()
{
    // Depth follows nesting and returns to 0 when balanced, while the use count only grows.
    ++FBusyDepth;
    ++FBusyCursorUses;
}

void TScriptedHost::EndBusyCursor()
{
    --FBusyDepth; // below 0 when restored more often than set; tests check for 0
}

void TScriptedHost::ShowFileList(const std::string& title, const std::vector<std::string>& files)
{
    FFileLists.push_back({title, files});
}

} // namespace testsupport
