#pragma once
// The scripted host for dialog tests: messages and questions as scripted,
// but real progress windows and real event processing, so a test can press
// a progress window's Cancel as a user would.
#include "support/ScriptedHost.h"
#include "ui/AdminRestart.h"
#include "ui/CardsProgressDlg.h"
#include "ui/EventPump.h"
#include "ui/KivProgressDlg.h"
#include "ui/QtEngineHost.h"

#include <QApplication>

namespace testsupport {

class TQtScriptedHost : public TScriptedHost {
public:
    // Events run at every check-in, so a test's click lands at a known block.
    TQtScriptedHost() : FInterval(PumpInterval()) { SetPumpInterval(std::chrono::milliseconds(0)); }
    ~TQtScriptedHost() override { SetPumpInterval(FInterval); }

    std::unique_ptr<IProgressWindow> CreateProgress() override
    {
        ++FProgressWindowsCreated;
        return std::make_unique<TKivProgressDialog>(TJobOwner::Current());
    }
    std::unique_ptr<ICardsProgressWindow> CreateCardsProgress(const std::vector<std::string>& cards) override
    {
        return std::make_unique<TCardsProgressDialog>(cards, TJobOwner::Current());
    }
    void ProcessEvents() override
    {
        TScriptedHost::ProcessEvents();
        PumpEvents();
    }
    // The desktop program's own offer, whose messages come here.
    void OfferAdministratorRights(const std::string& text) override { OfferAdministratorRestart(text); }
    bool OffersRestartForRights() const override { return true; }
    int ProgressWindowsCreated() const { return FProgressWindowsCreated; }

    // The progress window shown now, if any.
    static TKivProgressDialog* ShownProgress()
    {
        for (QWidget* widget : QApplication::topLevelWidgets())
            if (auto* progress = qobject_cast<TKivProgressDialog*>(widget); progress && progress->isVisible())
                return progress;
        for (QWidget* widget : QApplication::allWidgets())
            if (auto* progress = qobject_cast<TKivProgressDialog*>(widget); progress && progress->isVisible())
                return progress;
        return nullptr;
    }

private:
    std::chrono::milliseconds FInterval;
    int FProgressWindowsCreated = 0;
};

} // namespace testsupport
