#include "cli/Terminal.h"

#include "platform/DriveTable.h"

#include <iostream>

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
    return answer == "y" || answer == "Y" || answer == "yes" || answer == "Yes" || answer == "YES";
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
