#include "cli/TerminalHost.h"

#include "cli/Terminal.h"
#include "ui/TimeEstimate.h"

#include <chrono>
#include <csignal>
#include <cstdio>
#include <iostream>
#include <unistd.h>

namespace cli {

namespace {

volatile std::sig_atomic_t InterruptCount = 0;

void OnInterrupt(int signal)
{
    InterruptCount = InterruptCount + 1;
    if (InterruptCount > 1)
        std::signal(signal, SIG_DFL);
}

using TClock = std::chrono::steady_clock;

std::string Mebibytes(int64_t bytes)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.1f MiB", static_cast<double>(bytes) / 1048576.0);
    return text;
}

class TTerminalProgress : public IProgressWindow {
public:
    explicit TTerminalProgress(bool visible) : FVisible(visible) {}
    ~TTerminalProgress() override
    {
        if (FPrinted)
            std::fputs("\n", stderr);
    }

    void SetCaption(const std::string& caption) override { FCaption = caption; }
    void SetMin64(int64_t value) override { FMin = value; Update(); }
    void SetMax64(int64_t value) override { FMax = value; Update(); }
    int64_t Max64() const override { return FMax; }
    void SetPosition64(int64_t value) override { FPosition = value; Update(); }
    void SetRemaining64(int64_t value) override { FPosition = FMax - value; Update(); }
    void StepPosition64() override { ++FPosition; Update(); }
    void SetShowTimeEstimate(bool show) override { FShowEstimate = show; }
    bool CancelRequested() const override { return TTerminalHost::Interrupted(); }
    void Show() override { FStart = TClock::now(); FShown = true; }

private:
    void Update()
    {
        if (!FVisible || !FShown || FMax == 0 || FMax == FMin)
            return;
        const auto now = TClock::now();
        int percent = static_cast<int>((FPosition - FMin) * 100 / (FMax - FMin));
        percent = percent < 0 ? 0 : percent > 100 ? 100 : percent;
        // Redraw at most five times a second, and whenever the percentage moves.
        if (percent == FLastPercent && now - FLastDraw < std::chrono::milliseconds(200))
            return;
        FLastPercent = percent;
        FLastDraw = now;
        const double seconds = std::chrono::duration<double>(now - FStart).count();
        std::string line = FCaption.empty() ? std::string() : FCaption + ": ";
        line += std::to_string(percent) + "%  " + Mebibytes(FPosition) + " of " + Mebibytes(FMax);
        if (seconds > 0)
            line += "  " + Mebibytes(static_cast<int64_t>(FPosition / seconds)) + "/s";
        if (FShowEstimate)
            line += "  " + TimeEstimateText(seconds / 86400.0, percent, 100 - percent) + " left";
        std::fprintf(stderr, "\r%-78s", line.c_str());
        std::fflush(stderr);
        FPrinted = true;
    }

    bool FVisible;
    bool FShown = false;
    bool FPrinted = false;
    bool FShowEstimate = false;
    std::string FCaption;
    int64_t FMin = 0, FMax = 0, FPosition = 0;
    int FLastPercent = -1;
    TClock::time_point FStart = TClock::now();
    TClock::time_point FLastDraw;
};

} // namespace

TTerminalHost::TTerminalHost(bool quiet, bool assumeYes)
    : FShowProgress(!quiet && ::isatty(STDERR_FILENO)), FAssumeYes(assumeYes)
{
}

std::unique_ptr<IProgressWindow> TTerminalHost::CreateProgress()
{
    return std::make_unique<TTerminalProgress>(FShowProgress);
}

int TTerminalHost::ShowMessage(const std::string& text, TMsgDlgType type, TMsgDlgButtons buttons)
{
    if (buttons & (1u << mbYes))
        return AskYesNo(text, FAssumeYes) ? mrYes : mrNo;
    if (type == mtError || type == mtWarning)
        PrintError(text);
    else
        PrintInfo(text);
    return mrOk;
}

void TTerminalHost::ShowFileList(const std::string& title, const std::vector<std::string>& files)
{
    PrintInfo(title);
    for (const auto& file : files)
        std::cout << "  " << file << '\n';
    std::cout.flush();
}

void TTerminalHost::InstallInterruptHandler()
{
    struct sigaction action {};
    action.sa_handler = OnInterrupt;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
}

bool TTerminalHost::Interrupted()
{
    return InterruptCount > 0;
}

} // namespace cli
