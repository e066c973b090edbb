#pragma once
#include <string>
#include <vector>

// Fills the numbered placeholders %1, %2, ... of a message with the given
// values. Higher numbers go first, so %10 is filled before %1 could take its
// first two characters; every occurrence is replaced, and a placeholder
// without a value stays as it is.
std::string SubstituteParams(const std::string& message, const std::vector<std::string>& values);
