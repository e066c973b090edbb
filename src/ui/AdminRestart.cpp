#include "ui/AdminRestart.h"

#include "engine/HostMessages.h"
#include "platform/Installation.h"
#include "platform/Translation.h"
#include "storage/AdminRights.h"
#include "ui/DesktopEntry.h"

#include <QApplication>
#include <QFile>
#include <QPointer>
#include <QProcess>
#include <QStandardPaths>
#include <QWidget>

#include <vector>

namespace {

// polkit reads the actions from here only, whatever prefix a program has.
constexpr const char* kPolkitActionsDir = "/usr/share/polkit-1/actions";

// pkexec's statuses when it did not run the program: not authorised or the
// dialog dismissed (126), no authentication agent or another failure (127).
constexpr int kPkexecRefused = 126;
constexpr int kPkexecFailed = 127;

std::optional<TRestartCommand>& Override()
{
    static std::optional<TRestartCommand> command;
    return command;
}

// Does polkit hold an action for this very executable? pkexec picks the
// action by the program's path, and only that action lets it reach the display.
bool PolkitKnows(const QString& executable)
{
    QFile policy(QString("%1/%2.policy").arg(kPolkitActionsDir, kDesktopAppId));
    if (!policy.open(QIODevice::ReadOnly))
        return false;
    const QString text = QString::fromUtf8(policy.readAll());
    return text.contains(QString(">%1</annotate>").arg(executable));
}

void RestartEnded(const std::vector<QPointer<QWidget>>& hidden, int exitCode, QProcess::ExitStatus status)
{
    if (status == QProcess::NormalExit && exitCode != kPkexecRefused && exitCode != kPkexecFailed) {
        QCoreApplication::exit(exitCode);
        return;
    }
    for (const auto& window : hidden)
        if (window)
            window->show();
    ShowMessageDialog(QCoreApplication::translate("AdminRestart", "Drivewright was not restarted: administrator rights were not granted.")
                          .toStdString(),
                      mtInformation,
                      Buttons({mbOK}));
}

} // namespace

std::optional<TRestartCommand> AdministratorRestartCommand()
{
    if (Override())
        return Override();
    const std::string executable = platform::ExecutablePath();
    // Only the installed program has its polkit action.
    if (!platform::InstalledFile(std::string("share/polkit-1/actions/") + kDesktopAppId + ".policy", executable))
        return std::nullopt;
    const QString program = QString::fromStdString(executable);
    const QString pkexec = QStandardPaths::findExecutable("pkexec");
    if (pkexec.isEmpty() || !PolkitKnows(program))
        return std::nullopt;
    return TRestartCommand{pkexec, {program}};
}

void SetAdministratorRestartCommand(std::optional<TRestartCommand> command)
{
    Override() = std::move(command);
}

bool OfferAdministratorRestart(const std::string& text)
{
    const auto command = AdministratorRestartCommand();
    if (!command) {
        ShowMessageDialog(text + "\r\n\r\n" + Tr(kStartAsAdministratorAdvice), mtError, Buttons({mbOK}));
        return false;
    }
    if (ShowMessageDialog(text + "\r\n\r\n" + Tr(kRestartAsAdministratorQuestion), mtError, Buttons({mbYes, mbNo})) !=
        mrYes)
        return false;

    auto* process = new QProcess(qApp);
    process->setProgram(command->Program);
    process->setArguments(command->Arguments);
    process->setProcessChannelMode(QProcess::ForwardedChannels);
    process->start();
    if (!process->waitForStarted()) {
        delete process;
        ShowMessageDialog(QCoreApplication::translate("AdminRestart", "Drivewright could not be restarted: %1 did not start.")
                              .arg(command->Program)
                              .toStdString(),
                          mtError, Buttons({mbOK}));
        return false;
    }
    // The windows go while the administrator's program runs; a modal dialog
    // that is hidden ends, and is freed by the one who opened it.
    std::vector<QPointer<QWidget>> hidden;
    for (QWidget* window : QApplication::topLevelWidgets())
        if (window->isVisible() && !window->isModal())
            hidden.emplace_back(window);
    for (QWidget* window : QApplication::topLevelWidgets())
        if (window->isVisible())
            window->hide();
    QObject::connect(process, &QProcess::finished, qApp,
                     [process, hidden](int exitCode, QProcess::ExitStatus status) {
                         process->deleteLater();
                         RestartEnded(hidden, exitCode, status);
                     });
    return true;
}
