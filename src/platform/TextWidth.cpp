#include "platform/Translation.h"

// How wide a text shows, the same on every system.
namespace platform {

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
