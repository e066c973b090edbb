#pragma once
// Fixtures of the erase tests: small directory trees and a user locale whose
// decimal separator is a comma.
#include <initializer_list>
#include <optional>
#include <string>
#include <vector>

namespace erasetest {

// Creates entries below root: a name ending in "/" is a directory, any other
// a file holding its own name.
void MakeTree(const std::string& root, std::initializer_list<std::string> entries);

// Every path the iterator returns until the walk ends.
template <class TIterator>
std::vector<std::string> WalkAll(TIterator& iterator)
{
    std::vector<std::string> paths;
    for (std::string path = iterator.Next(); !path.empty(); path = iterator.Next())
        paths.push_back(path);
    return paths;
}

// The folder holding a compiled de_DE.UTF-8 locale (for LOCPATH), built once
// per process with localedef; nullopt when it cannot be built here.
const std::optional<std::string>& GermanLocaleDir();

} // namespace erasetest

// Skips (fails in CI) a test that needs the German locale when it cannot be built.
#define ERASE_REQUIRE_GERMAN_LOCALE()                                                      \
    do {                                                                                   \
        if (!::erasetest::GermanLocaleDir()) {                                             \
            if (::testsupport::InCI())                                                     \
                FAIL() << "CI must run this test, but localedef cannot build de_DE.UTF-8"; \
            GTEST_SKIP() << "localedef cannot build de_DE.UTF-8 (package locales)";        \
        }                                                                                  \
    } while (0)
