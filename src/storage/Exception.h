#pragma once
// The general error class of the engines: it carries the message the user
// sees, nothing else. Front ends show what() as it stands.
#include <stdexcept>
#include <string>

class Exception : public std::runtime_error {
public:
    explicit Exception(const std::string& message) : std::runtime_error(message) {}
};
