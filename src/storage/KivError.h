#pragma once
// The general error class of the engines: it carries the message the user
// sees, and where known the cause in the system's words (the path and the
// system's reason). Front ends show what() as it stands, with the detail
// beside it: scripts read the message, people want the reason.
#include <stdexcept>
#include <string>

class EKivError : public std::runtime_error {
public:
    explicit EKivError(const std::string& message, const std::string& detail = {})
        : std::runtime_error(message), FDetail(detail)
    {
    }
    // "PATH: REASON", or empty.
    const std::string& Detail() const noexcept { return FDetail; }

private:
    std::string FDetail;
};

// The detail of a failed system call on path.
std::string SystemErrorDetail(const std::string& path, int errorCode);
