#pragma once
// Administrator rights the desktop way: a user who may not open a drive is
// told so and offered a restart through polkit (pkexec), which asks for an
// administrator's password in the desktop's own dialog. The installed polkit
// action names the installed program and lets it reach the display; from a
// build tree, or where polkit does not know the action, no restart is
// offered and the user is told how to start the program as an administrator.
#include <QString>
#include <QStringList>

#include <optional>
#include <string>

struct TRestartCommand {
    QString Program;
    QStringList Arguments;
};

// pkexec and the installed program, or nullopt when no restart can work.
std::optional<TRestartCommand> AdministratorRestartCommand();

// Tests: the command to use instead of looking (nullopt: look again).
void SetAdministratorRestartCommand(std::optional<TRestartCommand> command);

// Shows text (which right is missing) with the restart question, or with
// the advice to start as an administrator when no restart can work. A Yes
// starts the command and hides the windows; once it ends, this program ends
// with it, or, when the rights were refused (pkexec's 126 and 127), shows
// its menu again and says so. True when the restart began.
bool OfferAdministratorRestart(const std::string& text);
