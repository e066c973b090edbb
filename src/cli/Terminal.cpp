#include "cli/Terminal.h"

#include "platform/DriveTable.h"
#include "storage/DriveList.h"

#include <cctype>

#include <iostream>
#include <unistd.h>

namespace cli {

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

bool AskYesNo(const std::string& question, bool assumeYes)
{
    std::cerr << TerminalText(question) << " [y/N] " << std::flush;
    if (assumeYes) {
        std::cerr << "y" << std::endl;
        return true;
    }
    std::string answer;
    if (!std::getline(std::cin, answer)) {
        std::cerr << std::endl;
        return false;
    }
    // A terminal echoes what was typed; an answer from a pipe is shown
    // here, so a log reads as the dialog would and the next text starts
    // on its own line.
    if (!::isatty(STDIN_FILENO))
        std::cerr << answer << std::endl;
    return answer == "y" || answer == "Y" || answer == "yes" || answer == "Yes" || answer == "YES";
}

std::string CompressionLevelNames()
{
    std::string names;
    for (int i = 0; i < kCompressionLevelCount; ++i)
        names += (i == 0 ? "" : i + 1 == kCompressionLevelCount ? " or " : ", ") +
                 CompressionLevelName(static_cast<TCompressionLevel>(i));
    return names;
}

std::optional<TCompressionLevel> LevelOfOption(const std::string& name)
{
    const auto level = CompressionLevelOfName(name);
    if (!level)
        PrintError("Unknown compression level \"" + name + "\": use " + CompressionLevelNames() + ".");
    return level;
}

char LetterOfArgument(const std::string& text)
{
    if (text.empty() || text.size() > 2 || !std::isalpha(static_cast<unsigned char>(text[0])) ||
        (text.size() == 2 && text[1] != ':'))
        return 0;
    return static_cast<char>(std::toupper(static_cast<unsigned char>(text[0])));
}

std::optional<std::string> RemovableDriveProblem(const std::string& argument)
{
    if (argument.empty())
        return std::nullopt;
    if (const char letter = LetterOfArgument(argument))
        for (const auto& item : RemovableDriveListItems())
            if (DriveLetterOfItem(item) == letter)
                return std::nullopt;
    return "Drive " + argument + " is not a removable drive; 'drivewright-cli drives' lists them.";
}

std::optional<int64_t> ParseByteCount(const std::string& text)
{
    if (!text.empty() && text[0] == '-') {
        const auto magnitude = platform::ParseSize(text.substr(1));
        if (!magnitude)
            return std::nullopt;
        return -*magnitude;
    }
    return platform::ParseSize(text);
}

} // namespace cli
