#include "platform/Translation.h"

// How wide a text shows and how values fill it, the same on every system.
namespace platform {

std::string TrFill(const char* english, const std::vector<std::string>& values)
{
    // One pass: a value that holds "%2" stays as it is.
    const std::string message = Tr(english);
    std::string text;
    for (size_t i = 0; i < message.size();) {
        const size_t k = message[i] == '%' && i + 1 < message.size() ? size_t(message[i + 1] - '0') : 0;
        if (k >= 1 && k <= values.size() && k <= 9) {
            text += values[k - 1];
            i += 2;
        } else {
            text += message[i++];
        }
    }
    return text;
}

size_t DisplayWidth(const std::string& text)
{
    size_t width = 0;
    for (const char c : text)
        if ((static_cast<unsigned char>(c) & 0xC0) != 0x80)
            ++width;
    return width;
}

std::string PadToWidth(const std::string& text, size_t width)
{
    const size_t used = DisplayWidth(text);
    return used >= width ? text : text + std::string(width - used, ' ');
}

} // namespace platform
