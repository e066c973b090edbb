#pragma once
// Drives belong to root: an ordinary user may usually neither read nor write
// them, nor unmount their file systems. These tell such a failure from
// others and say which right is missing, in the same words for the dialogs
// and the command line.
#include <optional>
#include <string>

// Is the process running with administrator rights (as root)?
bool HasAdministratorRights();

// The words for a device the user may not use, or nullopt when the failure
// with errorCode on location is no matter of rights: another error, a
// program already running as root, or a location that is no device (the
// rights of ordinary files are the user's own business). Location is a
// Device path (\\.\X:) or a native path.
std::optional<std::string> MissingRightsText(const std::string& location, int errorCode);

// Before a drive is opened: the words when the user lacks the rights to
// read it (and, with write, to write to it); nullopt when they have them.
std::optional<std::string> MissingRightsBeforeOpening(const std::string& location, bool write);

// The desktop program's question once the rights are missing and it can
// restart itself through polkit, and its advice when it cannot.
extern const char* const kRestartAsAdministratorQuestion;
extern const char* const kStartAsAdministratorAdvice;
// The command line's advice; commandLine is how it was started.
std::string SudoAdvice(const std::string& commandLine);
