#pragma once
// The application's standard error handling: an error that escapes an event
// handler is shown in an error box and the program goes on.
#include <functional>
#include <string>

class EKivError;

// detail: the cause in the system's words, shown beside the message.
void HandleException(const std::string& message, const std::string& detail = {});

// An engine's error: as above, but a drive this user may not open brings
// the offer to restart with administrator rights, and a drive that went
// away while in use says so beside the message.
void HandleKivError(const EKivError& error);

// The words that follow the message of a drive that went away while in use.
std::string DriveRemovedText();

// How the error box is shown; tests replace it to record the message.
void SetErrorHandler(std::function<void(const std::string&)> handler);
