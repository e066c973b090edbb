#include "app/Application.h"

#include "app/Translations.h"
#include "platform/Installation.h"

#include "storage/KivError.h"
#include "ui/DesktopEntry.h"
#include "ui/ErrorBox.h"

#include <QIcon>

#include <exception>

TApplication::TApplication(int& argc, char** argv) : QApplication(argc, argv)
{
    // The name only: once a display name is set, the window system appends
    // it to every window's title, and each caption is meant to stand alone.
    // Unset, the display name follows the name, so it still reads as the title.
    setApplicationName(kApplicationTitle);
    // Every window without an icon of its own shows the program's; the
    // desktop entry's name lets Wayland compositors find the same icon.
    setWindowIcon(ProgramIcon());
    setDesktopFileName(kDesktopAppId);
    LoadTranslations(TranslationsFolder(platform::ExecutablePath()));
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
    } catch (const EKivError& error) {
        HandleKivError(error);
    } catch (const std::exception& error) {
        HandleException(error.what());
    } catch (...) {
        HandleException(QCoreApplication::translate("TApplication", "Unknown error").toStdString());
    }
    return false;
}
