#pragma once
// The general error class of the engines: it carries the message the user
// sees, nothing else. Front ends show what() as it stands.
#include <stdexcept>
#include <string>

class EKivError : public std::runtime_error {
public:
    explicit EKivError(const std::string& message) : std::runtime_error(message) {}
};
