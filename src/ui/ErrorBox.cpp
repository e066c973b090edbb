/*
 * Routes an error to one of three places, in order: a handler set by SetErrorHandler, the host's
 * ShowError when a host exists, or a Qt critical message box. HandleKivError builds the text
 * first: missing rights turn the error into an offer to restart as administrator, a removed drive
 * adds DriveRemovedText, and otherwise the error's own text and detail go on.
 */
#include "ui/ErrorBox.h"

#include "engine/HostMessages.h"
#include "storage/AdminRights.h"
#include "storage/KivError.h"
#include "ui/AdminRestart.h"

#include <QCoreApplication>
#include <QMessageBox>

namespace {

std::function<void(const std::string&)>& ErrorHandler()
{
    // A function-local static, so it exists, empty, before any caller sets it.
    static std::function<void(const std::string&)> handler;
    return handler;
}

} // namespace

void SetErrorHandler(std::function<void(const std::string&)> handler)
{
    ErrorHandler() = std::move(handler);
}

void HandleException(const std::string& message, const std::string& detail)
{
    if (ErrorHandler()) {
        // A set handler receives only the message; the detail is not passed to it.
        ErrorHandler()(message);
        return;
    }
    if (HasHost()) {
        Host().ShowError(UnwrapMessageText(message), detail);
        return;
    }
    QMessageBox::critical(nullptr, QCoreApplication::translate("ErrorBox", "Error"), QString::fromLocal8Bit(message.c_str()));
}

std::string DriveRemovedText()
{
    return QCoreApplication::translate("ErrorBox", "The drive was removed before the operation finished.").toStdString();
}

void HandleKivError(const EKivError& error)
{
    // Rights are checked before removal, so an error matching both leads to the restart offer.
    if (const auto missing = MissingRightsText(error.Path(), error.ErrorCode())) {
        std::string text = error.what();
        if (!error.Detail().empty())
            text += "\r\n\r\n" + error.Detail();
        OfferAdministratorRestart(text + "\r\n\r\n" + *missing);
        return;
    }
    if (error.DriveWasRemoved()) {
        HandleException(std::string(error.what()) + "\r\n\r\n" + DriveRemovedText(), error.Detail());
        return;
    }
    HandleException(error.what(), error.Detail());
}
