#pragma once
// The option parser's own words (its headings, help flags and errors) in
// the user's language, as the commands' texts are.
#include <CLI/CLI.hpp>

#include <string>

namespace cli {

// Before the commands are added: the headings, the help flags' texts and the
// error messages, all inherited by every command added afterwards.
void TranslateParser(CLI::App& app);

// After the commands are added: the heading above them.
void TranslateCommandGroup(CLI::App& app);

// CLI11's English error message in the user's language, the names and
// values it quotes kept as they are; a message it does not know stays English.
std::string TranslatedParseError(const std::string& english);

} // namespace cli
