#include "cli/EngineRun.h"

#include "cli/Terminal.h"

namespace cli {

int RunCopyEngine(TTerminalHost& host, int64_t total,
                  const std::function<void(const TCopyProgressCallback& progress)>& engine)
{
    // The host lives only as long as this run; nothing may reach it afterwards.
    struct THostInForce {
        explicit THostInForce(IEngineHost& host) { SetHost(&host); }
        ~THostInForce() { SetHost(nullptr); }
    } hostInForce(host);
    TTerminalHost::InstallInterruptHandler();
    try {
        auto progress = host.CreateProgress();
        progress->SetMin64(0);
        progress->SetMax64(total);
        progress->SetPosition64(0);
        progress->SetShowTimeEstimate(true);
        progress->Show();
        engine([&](int64_t bytesCopied, bool& cancel) {
            progress->SetPosition64(bytesCopied);
            host.ProcessEvents();
            cancel = progress->CancelRequested();
        });
    } catch (const std::exception& error) {
        PrintError(error.what());
        return esFailed;
    }
    return esSuccess;
}

} // namespace cli
