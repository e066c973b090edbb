#pragma once
// How a shredder operation stops on a cancel request: it raises this, and
// the operation itself catches it and returns soCancelled. Its text is never
// shown.
#include <stdexcept>

class EShredCancelled : public std::runtime_error {
public:
    EShredCancelled() : std::runtime_error("User cancelled") {}
};
