/*
 * Puts CLI11's own texts into the user's language. TranslateParser replaces the help headings and
 * the help flags' texts, and installs a failure message that passes each parse error through
 * TranslatedParseError. TranslatedParseError matches CLI11's English message against a table of
 * patterns, translates the matching template and puts the captured names and values back
 * unchanged. TranslateCommandGroup sets the heading over every subcommand, so it must run after
 * they are added.
 */
#include "cli/ParserTexts.h"

#include "platform/Translation.h"
#include "storage/Formatting.h"

#include <regex>

namespace cli {

namespace {

// Each capture group in Pattern fills the placeholder of the same number in Text, in order.
struct TParserError {
    const char* Pattern; // CLI11's English message; its groups become %1, %2
    const char* Text;
};

// The errors a user meets by mistyping a command line, in CLI11's own words.
const TParserError kParserErrors[] = {
    {"The following argument was not expected: (.*)", TrNoop("The following argument was not expected: %1")},
    {"The following arguments were not expected: (.*)", TrNoop("The following arguments were not expected: %1")},
    {"A subcommand is required", TrNoop("A subcommand is required")},
    {"(.*) is required", TrNoop("%1 is required")},
    {"(.*) excludes (.*)", TrNoop("%1 excludes %2")},
    {"(.*) requires (.*)", TrNoop("%1 requires %2")},
    {"Could not convert: (.*)", TrNoop("Could not convert: %1")},
    {"(.*): Value (.*) not in range (.*)", TrNoop("%1: Value %2 not in range %3")},
    {"(.*): Value (.*) could not be converted", TrNoop("%1: Value %2 could not be converted")},
    {"Expected exactly ([0-9]+) arguments to (.*), got ([0-9]+)", TrNoop("Expected exactly %1 arguments to %2, got %3")},
};

} // namespace

std::string TranslatedParseError(const std::string& english)
{
    // The first pattern that matches the whole message wins, so order matters: "A subcommand is
    // required" comes before "(.*) is required", which would otherwise take it with %1 = "A
    // subcommand".
    for (const auto& error : kParserErrors) {
        std::smatch match;
        // regex_match must cover the entire message, so a pattern never matches just part of one;
        // the regex is compiled again on every call.
        if (!std::regex_match(english, match, std::regex(error.Pattern)))
            continue;
        std::vector<TParamValue> values;
        // Group 0 is the whole match and is skipped; for "Expected exactly 1 arguments to --fs,
        // got 2" the values are "1", "--fs", "2".
        for (size_t i = 1; i < match.size(); ++i)
            values.emplace_back(match[i].str());
        return SubstituteParams(Tr(error.Text), values);
    }
    // A message no pattern knows is returned unchanged, in English.
    return english;
}

void TranslateParser(CLI::App& app)
{
    const auto formatter = app.get_formatter();
    // TrNoop only marks these labels for translation; the formatter maps each English label to Tr
    // of it.
    for (const char* label : {TrNoop("Usage"), TrNoop("OPTIONS"), TrNoop("SUBCOMMAND"), TrNoop("SUBCOMMANDS"),
                              TrNoop("Positionals"), TrNoop("REQUIRED"), TrNoop("Needs"), TrNoop("Excludes"),
                              TrNoop("TEXT"), TrNoop("INT"), TrNoop("TEXT ...")})
        formatter->label(label, Tr(label));
    app.option_defaults()->group(Tr("Options"));
    app.set_help_flag("--help,-h", Tr("Print this help message and exit"));
    app.set_help_all_flag("--help-all", Tr("Show the help of every command"));
    // The hint names the failing command's help flag, or "--help" when that command has none.
    app.failure_message([](const CLI::App* failed, const CLI::Error& error) {
        return TranslatedParseError(error.what()) + "\n" +
               SubstituteParams(Tr("Run with %1 for more information."),
                                {failed->get_help_ptr() ? failed->get_help_ptr()->get_name() : std::string("--help")}) +
               "\n";
    });
}

void TranslateCommandGroup(CLI::App& app)
{
    // The filter accepts every subcommand, so all of them get the translated group heading.
    for (CLI::App* command : app.get_subcommands([](CLI::App*) { return true; }))
        command->group(Tr("Subcommands"));
}

} // namespace cli
