#pragma once
// Errors of the operating-system layer. They keep errno so callers can tell
// "busy" from "missing"; the engines turn them into their own messages.
#include <stdexcept>
#include <string>

namespace platform {

class EOSError : public std::runtime_error {
public:
    EOSError(int errorCode, const std::string& what, const std::string& path);
    int ErrorCode() const noexcept { return FErrorCode; }
    const std::string& Path() const noexcept { return FPath; }

private:
    int FErrorCode;
    std::string FPath;
};

// Error raised for a malformed DRIVEWRIGHT_DRIVES value.
class EDriveConfigError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

} // namespace platform
