#pragma once
// The application's standard error handling: an error that escapes an event
// handler is shown in an error box and the program goes on.
#include <functional>
#include <string>

// detail: the cause in the system's words, shown beside the message.
void HandleException(const std::string& message, const std::string& detail = {});

// How the error box is shown; tests replace it to record the message.
void SetErrorHandler(std::function<void(const std::string&)> handler);
