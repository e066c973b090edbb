/*
 * Replaces the placeholders in one whole-text pass per number, from the highest number down. Each
 * pass searches the text the earlier passes produced, so a value inserted for %3 that contains
 * "%1" is itself filled by the %1 pass.
 */
#include "storage/SubstituteParams.h"

std::string SubstituteParams(const std::string& message, const std::vector<std::string>& values)
{
    std::string text = message;
    for (size_t k = values.size(); k >= 1; --k) {
        const std::string placeholder = "%" + std::to_string(k);
        const std::string& value = values[k - 1];
        std::string result;
        size_t from = 0;
        for (size_t at = text.find(placeholder); at != std::string::npos; at = text.find(placeholder, from)) {
            result.append(text, from, at - from);
            result += value;
            from = at + placeholder.size();
        }
        result.append(text, from, std::string::npos);
        text = std::move(result);
    }
    return text;
}
