/*
 * Terminal helpers for the command-line tool. They cover printing to stdout and stderr with line
 * endings normalised, escaping control bytes, and keeping a shell-quoted copy of the command line
 * for advice texts. They also ask yes/no questions on stdin and turn drive arguments such as "E:"
 * or "E:+" into drive choices or error texts. The remaining helpers name the compression levels
 * and parse byte counts that may be negative.
 */
#include "cli/Terminal.h"

#include "platform/DriveTable.h"
#include "platform/Translation.h"
#include "storage/Formatting.h"
#include "storage/DriveList.h"

#include <cctype>
#include <iostream>
#include <unistd.h>

namespace cli {

// Backslashes are doubled so output stays unambiguous: a real BEL byte shows as \x07, while the
// literal text \x07 shows as \\x07. Bytes below 0x20 and 0x7F become \x plus two lowercase hex
// digits, so a tab becomes \x09; bytes from 0x80 up pass through, which keeps UTF-8 intact.
std::string EscapeControlCharacters(const std::string& text)
{
    static const char* const kHex = "0123456789abcdef";
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (c == '\\') {
            out += "\\\\";
        } else if (byte < 0x20 || byte == 0x7F) {
            out += "\\x";
            out += kHex[byte >> 4];
            out += kHex[byte & 0xF];
        } else {
            out += c;
        }
    }
    return out;
}

// Both CRLF and a lone CR become one LF, so "a\r\nb\rc" becomes "a\nb\nc".
std::string TerminalText(const std::string& text)
{
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\r') {
            if (i + 1 < text.size() && text[i + 1] == '\n')
                ++i;
            out += '\n';
            continue;
        }
        out += text[i];
    }
    return out;
}

void PrintError(const std::string& text)
{
    std::cerr << TerminalText(text) << std::endl;
}

void PrintInfo(const std::string& text)
{
    std::cout << TerminalText(text) << std::endl;
}

namespace {

std::string& CommandLineText()
{
    // The function-local static is created on its first use, whichever function calls first.
    static std::string text;
    return text;
}

std::string ShellWord(const std::string& word)
{
    // A nonempty word made only of these characters needs no quoting; anything else, the empty
    // word included, gets quoted.
    const bool plain = !word.empty() && word.find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ"
                                                                "0123456789-_./:=,+@%") == std::string::npos;
    if (plain)
        return word;
    // Each single quote inside becomes '\'' (close, escaped quote, reopen), so it's becomes
    // 'it'\''s' and the empty word becomes ''.
    std::string quoted = "'";
    for (char c : word)
        quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

} // namespace

void SetCommandLine(int argc, const char* const* argv)
{
    std::string text;
    for (int i = 0; i < argc; ++i)
        text += (i ? " " : "") + ShellWord(argv[i]);
    // The words are joined with single spaces, so the stored text can be pasted back into a shell.
    CommandLineText() = text;
}

const std::string& CommandLine()
{
    return CommandLineText();
}

bool AskYesNo(const std::string& question, bool assumeYes)
{
    // TRANSLATORS: y and N stand for the answers "y" and "yes" are translated to.
    std::cerr << TerminalText(question) << " " << Tr("[y/N]") << " " << std::flush;
    // With assumeYes the answer is shown as if typed, so the transcript still reads as a dialog.
    if (assumeYes) {
        std::cerr << Tr("y") << std::endl;
        return true;
    }
    std::string answer;
    // End of input or a failed read counts as No, and nothing is written.
    if (!std::getline(std::cin, answer)) {
        std::cerr << std::endl << Tr("drivewright-cli: no answer, nothing written") << std::endl;
        return false;
    }
    // A terminal echoes what was typed; an answer from a pipe is shown
    // here, so a log reads as the dialog would and the next text starts
    // on its own line.
    if (!::isatty(STDIN_FILENO))
        std::cerr << answer << std::endl;
    // The English answers are accepted in these exact spellings, whatever the language.
    if (answer == "y" || answer == "Y" || answer == "yes" || answer == "Yes" || answer == "YES")
        return true;
    // The answers of the user's language too ("j", "ja"; "o", "oui"), in any case.
    std::string lower = answer;
    for (char& c : lower)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    // TRANSLATORS: the short and the long answer Yes to a question on the terminal.
    return lower == Tr("y") || lower == Tr("yes");
}

// This accepts "E", "e", "E:" or "e:" and returns the uppercase letter; it returns 0 for anything
// else, such as "", "EF" or "1:".
char LetterOfArgument(const std::string& text)
{
    if (text.empty() || text.size() > 2 || !std::isalpha(static_cast<unsigned char>(text[0])) ||
        (text.size() == 2 && text[1] != ':'))
        return 0;
    return static_cast<char>(std::toupper(static_cast<unsigned char>(text[0])));
}

TDriveArgument DriveArgumentOf(const std::string& drive)
{
    // An empty argument gives an empty result with no error text.
    if (drive.empty())
        return {};
    const char letter = LetterOfArgument(drive);
    if (const auto choice = letter ? ListedDriveChoice(letter) : std::nullopt)
        return {*choice, {}};
    return {{}, NotRemovableDriveText(drive)};
}

TDriveArgument DriveOrCardArgumentOf(const std::string& drive, bool wholeCard)
{
    // At least two characters are required, so a lone "+" is not taken as a card.
    const bool plus = drive.size() >= 2 && drive.back() == '+';
    if (!plus && !wholeCard)
        return DriveArgumentOf(drive);
    // "E:+" names "E:"; with --whole-card and no "+", the whole text is the name.
    const std::string named = plus ? drive.substr(0, drive.size() - 1) : drive;
    const char letter = LetterOfArgument(named);
    if (const auto choice = letter ? ListedWholeCardChoice(letter) : std::nullopt)
        return {*choice, {}};
    // Two errors are kept apart: a letter that is no offered drive at all, and an offered drive
    // whose card is not offered whole.
    if (!letter || !ListedDriveChoice(letter))
        return {{}, NotRemovableDriveText(named)};
    return {{}, "Drive " + std::string(1, letter) + ": is on no whole card with a partition table that is offered; "
                "'drivewright-cli drives' lists the whole cards (E:+)."};
}

std::string NotRemovableDriveText(const std::string& drive)
{
    const char letter = LetterOfArgument(drive);
    // An invalid text gives letter 0 and falls through to the general message.
    if (letter == 'A' || letter == 'B')
        return SubstituteParams(Tr("Drive %1 is not offered: the letters A and B are never offered as removable drives; "
                                   "'drivewright-cli drives' lists those that are."), {drive});
    return SubstituteParams(Tr("Drive %1 is not a removable drive; 'drivewright-cli drives' lists them."), {drive});
}

std::string CompressionLevelNames()
{
    std::string names;
    // The names are joined with commas, except that the last one is joined with " or ", so three
    // levels read "a, b or c" and a single level is just its name.
    for (int i = 0; i < kCompressionLevelCount; ++i)
        names += (i == 0 ? "" : i + 1 == kCompressionLevelCount ? Tr(" or ") : ", ") +
                 CompressionLevelName(static_cast<TCompressionLevel>(i));
    return names;
}

std::optional<TCompressionLevel> LevelOfOption(const std::string& name)
{
    const auto level = CompressionLevelOfName(name);
    if (!level)
        PrintError(SubstituteParams(Tr("Unknown compression level \"%1\": use %2."), {name, CompressionLevelNames()}));
    return level;
}

std::optional<int64_t> ParseByteCount(const std::string& text)
{
    // A leading '-' is taken off before ParseSize, which gets only the magnitude; the value is
    // then negated, and an invalid magnitude gives no value.
    if (!text.empty() && text[0] == '-') {
        const auto magnitude = platform::ParseSize(text.substr(1));
        if (!magnitude)
            return std::nullopt;
        return -*magnitude;
    }
    return platform::ParseSize(text);
}

} // namespace cli
