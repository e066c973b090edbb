#include "app/Application.h"

#include "ui/ErrorBox.h"

#include <QIcon>

#include <exception>

TApplication::TApplication(int& argc, char** argv) : QApplication(argc, argv)
{
    setApplicationName(kApplicationTitle);
    setApplicationDisplayName(kApplicationTitle);
    Q_INIT_RESOURCE(Drivewright);
    setWindowIcon(QIcon(":/Drivewright"));
}

void TApplication::SetErrorHandler(std::function<void(const std::string&)> handler)
{
    ::SetErrorHandler(std::move(handler));
}

void TApplication::HandleException(const std::string& message)
{
    ::HandleException(message);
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
