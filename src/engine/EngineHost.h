#pragma once
// What an engine may ask of the front end that runs it: a progress window, a
// pass through pending events (the engines run on the calling thread), a
// message or question, a busy cursor and a titled list of files. The desktop
// program implements it with Qt windows, the command line with the terminal,
// and tests with a script. Engines and tests never reach Qt directly.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

enum TMsgDlgType { mtWarning, mtError, mtInformation, mtConfirmation, mtCustom };

enum TMsgDlgBtn { mbYes, mbNo, mbOK, mbCancel, mbAbort, mbRetry, mbIgnore, mbAll, mbNoToAll, mbYesToAll, mbHelp };

// A set of TMsgDlgBtn: bit (1 << button).
using TMsgDlgButtons = unsigned;
constexpr TMsgDlgButtons Buttons(std::initializer_list<TMsgDlgBtn> buttons)
{
    TMsgDlgButtons set = 0;
    for (auto b : buttons)
        set |= 1u << b;
    return set;
}

// Results of a message: the pressed button.
enum TModalResult : int { mrNone = 0, mrOk = 1, mrCancel = 2, mrAbort = 3, mrRetry = 4, mrIgnore = 5, mrYes = 6, mrNo = 7 };

// What a progress window's range counts.
enum class TProgressUnit { puBytes, puFiles };

// The progress window contract of TKivProgressDialog.
class IProgressWindow {
public:
    virtual ~IProgressWindow() = default;
    virtual void SetCaption(const std::string& caption) = 0;
    virtual void SetMin64(int64_t value) = 0;
    virtual void SetMax64(int64_t value) = 0;
    virtual int64_t Max64() const = 0;
    virtual void SetPosition64(int64_t value) = 0;
    virtual void SetRemaining64(int64_t value) = 0;
    virtual void StepPosition64() = 0;
    virtual void SetShowTimeEstimate(bool show) = 0;
    virtual bool CancelRequested() const = 0;
    virtual void Show() = 0;
    // Bytes unless told, for displays that show the count beside the bar.
    virtual void SetUnit(TProgressUnit /*unit*/) {}
    // An operation that runs through the range once per pass says which
    // pass (1-based) begins, so that a time estimate or a speed covers all
    // the passes rather than the one under way.
    virtual void SetPass(int32_t /*pass*/, int32_t /*passes*/) {}
};

// The progress window of a job that writes several drives at once: its own
// range, caption and Cancel follow the slowest drive still writing, and every
// drive has a bar and a line of its own.
class ICardsProgressWindow : public IProgressWindow {
public:
    // The drive's bar, in the window's range.
    virtual void SetCardPosition(size_t card, int64_t position) = 0;
    // What became of the drive, beside its bar (failed: it was dropped).
    virtual void SetCardState(size_t card, const std::string& text, bool failed) = 0;
};

class IEngineHost {
public:
    virtual ~IEngineHost() = default;
    virtual std::unique_ptr<IProgressWindow> CreateProgress() = 0;
    // A window with a bar per drive (cards: their names, in order); nullptr
    // where the host has none: the job then shows the slowest drive in an
    // ordinary window and tells a dropped drive as an error.
    virtual std::unique_ptr<ICardsProgressWindow> CreateCardsProgress(const std::vector<std::string>& /*cards*/)
    {
        return nullptr;
    }
    virtual void ProcessEvents() = 0;
    // Shows text as it stands (callers reflow it first) and returns the pressed button.
    virtual int ShowMessage(const std::string& text, TMsgDlgType type, TMsgDlgButtons buttons) = 0;
    // The same with the button that Enter presses. Hosts that press none
    // (the terminal asks [y/N], scripts answer) ask as ShowMessage does.
    virtual int ShowQuestion(const std::string& text, TMsgDlgType type, TMsgDlgButtons buttons,
                             TMsgDlgBtn /*defaultButton*/)
    {
        return ShowMessage(text, type, buttons);
    }
    // An error with its cause in the system's words ("PATH: REASON") beside
    // it; a host that has no place for the cause shows the text alone.
    virtual void ShowError(const std::string& text, const std::string& /*detail*/)
    {
        ShowMessage(text, mtError, 1u << mbOK);
    }
    // A message with a note beside it (the desktop program's details); a
    // host that has no place for the note shows it as a paragraph of its own.
    virtual int ShowMessageWithDetail(const std::string& text, TMsgDlgType type, TMsgDlgButtons buttons,
                                      const std::string& detail)
    {
        return ShowMessage(detail.empty() ? text : text + "\r\n\r\n" + detail, type, buttons);
    }
    virtual void BeginBusyCursor() = 0;
    virtual void EndBusyCursor() = 0;
    virtual void ShowFileList(const std::string& title, const std::vector<std::string>& files) = 0;
    // A titled list of lines that are no file names (a line per drive of a
    // job that wrote several); shown as the report window's text where the
    // host has one, else as a list.
    virtual void ShowReportLines(const std::string& title, const std::vector<std::string>& lines)
    {
        ShowFileList(title, lines);
    }
    // A drive this user may not open, found before a job opens it: text says
    // which right is missing. The desktop program offers to restart with
    // administrator rights; the command line says how to get them.
    virtual void OfferAdministratorRights(const std::string& text) { ShowMessage(text, mtError, 1u << mbOK); }
    // Is that offer a way to the rights before anything starts (a restart)?
    // Jobs then check the rights first also where their engine's error
    // would name a missing right itself.
    virtual bool OffersRestartForRights() const { return false; }
    // How this front end's user gets administrator rights, said beside a
    // failure for want of them; empty where there is nothing to add.
    virtual std::string AdministratorRightsAdvice() const { return {}; }
};

// The host in force for this process; the front end sets it at start-up.
IEngineHost& Host();
void SetHost(IEngineHost* host);
bool HasHost();

// Installs a host for its lifetime and puts the previous one back.
class TScopedHost {
public:
    explicit TScopedHost(IEngineHost& host) : FPrevious(HasHost() ? &Host() : nullptr) { SetHost(&host); }
    ~TScopedHost() { SetHost(FPrevious); }
    TScopedHost(const TScopedHost&) = delete;
    TScopedHost& operator=(const TScopedHost&) = delete;

private:
    IEngineHost* FPrevious;
};

// Shows the busy cursor for its lifetime, restoring the previous one on every path.
class TBusyCursor {
public:
    TBusyCursor() { Host().BeginBusyCursor(); }
    ~TBusyCursor() { Host().EndBusyCursor(); }
    TBusyCursor(const TBusyCursor&) = delete;
    TBusyCursor& operator=(const TBusyCursor&) = delete;
};
