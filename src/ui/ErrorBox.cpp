#include "ui/ErrorBox.h"

#include "engine/KivDialogs.h"

#include <QMessageBox>

namespace {

std::function<void(const std::string&)>& ErrorHandler()
{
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
        ErrorHandler()(message);
        return;
    }
    if (HasHost()) {
        Host().ShowError(UnwrapMessageText(message), detail);
        return;
    }
    QMessageBox::critical(nullptr, QStringLiteral("Error"), QString::fromLocal8Bit(message.c_str()));
}
