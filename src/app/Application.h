#pragma once
#include <QApplication>

#include <functional>
#include <string>

// The program's application object. An exception that escapes an event
// handler ends here: its message is shown in an error box (a message of the
// engine host) and the program goes on.
class TApplication : public QApplication {
public:
    TApplication(int& argc, char** argv);

    bool notify(QObject* receiver, QEvent* event) override;

    // How the error box is shown; tests replace it to record the message.
    static void SetErrorHandler(std::function<void(const std::string&)> handler);
    static void HandleException(const std::string& message);
};

constexpr const char* kApplicationTitle = "Drivewright";
