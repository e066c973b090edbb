/*
 * The command line's engine host, drawing progress on stderr, printing messages and asking
 * questions on stdin. Each progress object made by CreateProgress links itself to the host as the
 * line being drawn and keeps the one before it, so nested progress objects form a stack that
 * unwinds as they are destroyed. Every message method first ends that line, so text never lands in
 * the middle of a half-drawn bar. Ctrl+C and SIGTERM only raise a shared counter; progress objects
 * report it as a cancel request, and a second signal kills the process.
 */
#include "cli/TerminalHost.h"

#include "cli/Terminal.h"
#include "engine/TimeEstimate.h"
#include "platform/Interrupt.h"
#include "platform/Native.h"
#include "platform/Translation.h"
#include "storage/AdminRights.h"
#include "storage/Formatting.h"

#include <chrono>
#include <csignal>
#include <cstdio>
#include <iostream>
#include <unistd.h>

namespace cli {

namespace {

// Counts the signals received. It is volatile sig_atomic_t because the handler writes it and the
// engine thread reads it. The platform layer also watches it as its interrupt flag.
volatile std::sig_atomic_t InterruptCount = 0;

// The first signal only raises the count; the engine sees it through Interrupted at its next
// check.
void OnInterrupt(int signal)
{
    InterruptCount = InterruptCount + 1;
    if (InterruptCount > 1) {
        // The user insists: die of the signal as if no handler were installed
        // (it is blocked while we run, so it lands on return).
        ::signal(signal, SIG_DFL);
        ::raise(signal);
    }
}

using TClock = std::chrono::steady_clock;

// For example, 1572864 bytes gives "1.5", and then "1,5 MiB" where the user's separator is a
// comma.
std::string Mebibytes(int64_t bytes)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.1f", static_cast<double>(bytes) / 1048576.0);
    std::string number = text;
    // The separator the user reads, while the process itself formats with ".".
    number.replace(number.find('.'), 1, platform::UserDecimalSeparator());
    return SubstituteParams(Tr("%1 MiB"), {number});
}

// The cause of a failure is the program's own line; a note beside good news
// reads as it stands.
std::string DetailLines(const std::string& detail, bool cause)
{
    // A cause gets the program's name in front of each of its lines: "a\nb" becomes
    // "drivewright-cli: a\ndrivewright-cli: b", with no newline after the last line.
    if (!cause)
        return detail;
    std::string lines;
    size_t from = 0;
    for (size_t end; (end = detail.find('\n', from)) != std::string::npos; from = end + 1)
        lines += "drivewright-cli: " + detail.substr(from, end - from) + "\n";
    return lines + "drivewright-cli: " + detail.substr(from);
}

} // namespace

// On construction a progress line becomes the host's current line. On destruction it ends its line
// and hands the host back to the line before it, but only if it is still the current one.
class TTerminalProgress : public IProgressWindow {
public:
    TTerminalProgress(TTerminalHost& host, bool visible)
        : FHost(host), FOuter(host.FProgressLine), FVisible(visible)
    {
        FHost.FProgressLine = this;
    }
    ~TTerminalProgress() override
    {
        EndLine();
        if (FHost.FProgressLine == this)
            FHost.FProgressLine = FOuter;
    }

    // Calling it again is harmless, because FPrinted is then false and nothing more is written.
    void EndLine()
    {
        // The last count may have come inside the redraw interval.
        if (FPrinted && FDrawnPosition != FPosition)
            Draw(TClock::now());
        if (FPrinted)
            std::fputs("\n", stderr);
        FPrinted = false;
    }

    void SetCaption(const std::string& caption) override { FCaption = caption; }
    void SetMin64(int64_t value) override { FMin = value; Update(); }
    void SetMax64(int64_t value) override { FMax = value; Update(); }
    int64_t Max64() const override { return FMax; }
    void SetPosition64(int64_t value) override { FPosition = value; Update(); }
    // With FMax 1000 and 250 remaining, the position becomes 750.
    void SetRemaining64(int64_t value) override { FPosition = FMax - value; Update(); }
    void StepPosition64() override { ++FPosition; Update(); }
    void SetShowTimeEstimate(bool show) override { FShowEstimate = show; }
    bool CancelRequested() const override { return TTerminalHost::Interrupted(); }
    void Show() override { FStart = TClock::now(); FShown = true; }
    void SetUnit(TProgressUnit unit) override { FUnit = unit; }
    void SetPass(int32_t pass, int32_t passes) override
    {
        // Both values are clamped: SetPass(5, 3) gives pass 3 of 3, and SetPass(0, 0) gives pass 1
        // of 1.
        FPasses = passes < 1 ? 1 : passes;
        FPass = pass < 1 ? 1 : pass > FPasses ? FPasses : pass;
    }

private:
    void Update()
    {
        if (!FVisible || !FShown)
            return;
        const auto now = TClock::now();
        // Redraw at most five times a second, and whenever the percentage moves.
        if ((!Bounded() || Percent() == FLastPercent) && now - FLastDraw < std::chrono::milliseconds(200))
            return;
        Draw(now);
    }

    bool Bounded() const { return FMax > FMin; }

    int Percent() const
    {
        if (!Bounded())
            return 0;
        // With min 0, max 2000 and position 500, this gives 25. The result is clamped to the range
        // 0 to 100.
        const int64_t percent = (FPosition - FMin) * 100 / (FMax - FMin);
        return percent < 0 ? 0 : percent > 100 ? 100 : static_cast<int>(percent);
    }

    std::string Amount(int64_t count) const
    {
        return FUnit == TProgressUnit::puFiles ? SubstituteParams(Tr("%1 files"), {count}) : Mebibytes(count);
    }

    void Draw(TClock::time_point now)
    {
        const int percent = Percent();
        FLastPercent = percent;
        FLastDraw = now;
        FDrawnPosition = FPosition;
        const double seconds = std::chrono::duration<double>(now - FStart).count();
        std::string line = FCaption.empty() ? std::string() : FCaption + ": ";
        line += Bounded() ? SubstituteParams(Tr("%1%  %2 of %3"), {percent, Amount(FPosition), Amount(FMax)})
                          : Amount(FPosition);
        // Speed and time left cover every pass, not only the one under way.
        const int64_t passBytes = Bounded() ? FMax - FMin : 0;
        // Earlier passes count as whole: on pass 2 with min 0, max 1000 and position 300, the
        // bytes done are 1300.
        const double doneBytes = double(FPass - 1) * double(passBytes) + double(FPosition - FMin);
        if (seconds > 0 && FUnit == TProgressUnit::puBytes)
            line += "  " + SubstituteParams(Tr("%1/s"), {Mebibytes(static_cast<int64_t>(doneBytes / seconds))});
        if (FShowEstimate && Bounded()) {
            // Progress is counted in percent points over all passes. For pass 2 of 3 at 30%, done
            // is 130 and left is 170.
            const int done = (FPass - 1) * 100 + percent;
            const int left = (FPasses - FPass) * 100 + 100 - percent;
            // TimeEstimateText takes the elapsed time in days.
            line += "  " + SubstituteParams(Tr("%1 left"), {TimeEstimateText(seconds / 86400.0, done, left)});
        }
        // A line wider than the terminal would wrap, and "\r" would then
        // redraw only its last row.
        const size_t width = TerminalColumns() - 1;
        // Padding with spaces covers whatever a longer previous line left behind after "\r", and a
        // line that is too wide is cut.
        line.resize(width, ' ');
        std::fprintf(stderr, "\r%s", line.c_str());
        std::fflush(stderr);
        FPrinted = true;
    }

    static size_t TerminalColumns()
    {
        const int columns = platform::TerminalColumns(STDERR_FILENO);
        // When the width is unknown (1 or less), 80 columns are assumed.
        return columns > 1 ? static_cast<size_t>(columns) : 80;
    }

    TTerminalHost& FHost;
    TTerminalProgress* FOuter; // the line drawn before this one, if any
    bool FVisible;
    bool FShown = false;
    bool FPrinted = false;
    bool FShowEstimate = false;
    std::string FCaption;
    int64_t FMin = 0, FMax = 0, FPosition = 0;
    TProgressUnit FUnit = TProgressUnit::puBytes;
    int32_t FPass = 1, FPasses = 1;
    // -1 means no position has been drawn yet.
    int64_t FDrawnPosition = -1;
    // -1 cannot equal any percentage, so the first bounded Update after Show always draws.
    int FLastPercent = -1;
    TClock::time_point FStart = TClock::now();
    TClock::time_point FLastDraw;
};

// Progress is drawn only when --quiet is not given and stderr is a terminal, so piped or logged
// output gets no "\r" redraws.
TTerminalHost::TTerminalHost(bool quiet, bool assumeYes)
    : FShowProgress(!quiet && ::isatty(STDERR_FILENO)), FAssumeYes(assumeYes)
{
}

std::unique_ptr<IProgressWindow> TTerminalHost::CreateProgress()
{
    return std::make_unique<TTerminalProgress>(*this, FShowProgress);
}

void TTerminalHost::EndProgressLine()
{
    if (FProgressLine)
        FProgressLine->EndLine();
}

int TTerminalHost::ShowMessage(const std::string& text, TMsgDlgType type, TMsgDlgButtons buttons)
{
    EndProgressLine();
    // Offering a Yes button turns the message into a question. It is answered on stdin, or with
    // Yes under --yes; every other message returns mrOk.
    if (buttons & (1u << mbYes))
        return AskYesNo(text, FAssumeYes) ? mrYes : mrNo;
    if (type == mtError || type == mtWarning)
        PrintError(text);
    else
        PrintInfo(text);
    return mrOk;
}

void TTerminalHost::ShowError(const std::string& text, const std::string& detail)
{
    EndProgressLine();
    // The cause first, so the message stays the last line scripts read.
    if (!detail.empty())
        PrintError(DetailLines(detail, true));
    PrintError(text);
}

int TTerminalHost::ShowMessageWithDetail(const std::string& text, TMsgDlgType type, TMsgDlgButtons buttons,
                                         const std::string& detail)
{
    EndProgressLine();
    // The detail is printed as the program's own prefixed lines only when the message is an error
    // or a warning.
    if (!detail.empty())
        PrintError(DetailLines(detail, type == mtError || type == mtWarning));
    return ShowMessage(text, type, buttons);
}

void TTerminalHost::OfferAdministratorRights(const std::string& text)
{
    EndProgressLine();
    // The missing right and the sudo advice are printed as one cause, each line prefixed.
    PrintError(DetailLines(text + "\n" + AdministratorRightsAdvice(), true));
}

std::string TTerminalHost::AdministratorRightsAdvice() const
{
    return SudoAdvice(CommandLine());
}

void TTerminalHost::ShowFileList(const std::string& title, const std::vector<std::string>& files)
{
    EndProgressLine();
    PrintInfo(title);
    // The files go to stdout, indented two spaces under the title.
    for (const auto& file : files)
        std::cout << "  " << file << '\n';
    std::cout.flush();
}

void TTerminalHost::InstallInterruptHandler()
{
    // A call blocked on a pipe or FIFO returns, and the platform layer gives
    // up once the flag is set.
    platform::SetInterruptFlag(&InterruptCount);
    platform::InstallStopHandler(OnInterrupt);
}

bool TTerminalHost::Interrupted()
{
    // True from the first signal on, for the rest of the process.
    return InterruptCount > 0;
}

} // namespace cli
