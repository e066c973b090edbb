#include "app/Application.h"

#include "engine/KivDialogs.h"

#include <QMessageBox>

#include <exception>

namespace {

std::function<void(const std::string&)>& ErrorHandler()
{
    static std::function<void(const std::string&)> handler;
    return handler;
}

} // namespace

TApplication::TApplication(int& argc, char** argv) : QApplication(argc, argv)
{
    setApplicationName(kApplicationTitle);
    setApplicationDisplayName(kApplicationTitle);
}

void TApplication::SetErrorHandler(std::function<void(const std::string&)> handler)
{
    ErrorHandler() = std::move(handler);
}

void TApplication::HandleException(const std::string& message)
{
    if (ErrorHandler()) {
        ErrorHandler()(message);
        return;
    }
    if (HasHost()) {
        ShowMessageDialog(message, mtError, Buttons({mbOK}));
        return;
    }
    QMessageBox::critical(nullptr, QStringLiteral("Error"), QString::fromLocal8Bit(message.c_str()));
}

bool TApplication::notify(QObject* receiver, QEvent* event)
{
    try {
        return QApplication::notify(receiver, event);
    } catch (const std::exception& error) {
        HandleException(error.what());
    } catch (...) {
        HandleException("Unknown error");
    }
    return false;
}
