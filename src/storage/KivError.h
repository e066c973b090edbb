#pragma once
// The general error class of the engines: it carries the message the user
// sees, and where known the cause in the system's words (the path and the
// system's reason). Front ends show what() as it stands, with the detail
// beside it: scripts read the message, people want the reason.
#include "platform/Translation.h"

#include <stdexcept>
#include <string>

class EKivError : public std::runtime_error {
public:
    // A message that is one of the program's texts reads in the user's
    // language; one built from translated parts stays as it is.
    explicit EKivError(const std::string& message, const std::string& detail = {})
        : std::runtime_error(Tr(message.c_str())), FDetail(detail)
    {
    }
    // A failed system call on path: the detail reads "PATH: REASON", and the
    // front ends can tell a missing right or a vanished drive by the code.
    static EKivError System(const std::string& message, const std::string& path, int errorCode);
    // The drive at path went away while in use (errorCode: what the last
    // transfer got); the detail says so before the system's reason.
    static EKivError DriveRemoved(const std::string& message, const std::string& path, int errorCode);

    // "PATH: REASON", or empty.
    const std::string& Detail() const noexcept { return FDetail; }
    // The errno of the cause; 0 when the error has none.
    int ErrorCode() const noexcept { return FErrorCode; }
    // The path the failed call was given; empty when the error has none.
    const std::string& Path() const noexcept { return FPath; }
    bool DriveWasRemoved() const noexcept { return FDriveRemoved; }

private:
    std::string FDetail;
    int FErrorCode = 0;
    std::string FPath;
    bool FDriveRemoved = false;
};

// The detail of a failed system call on path.
std::string SystemErrorDetail(const std::string& path, int errorCode);

