// The texts on Windows: mingw's C runtime has no gettext, so the English
// texts are shown as they are, and numbers keep ".".
#include "platform/Translation.h"

#include "platform/win/Win32.h"

namespace platform {

const char* Tr(const char* english)
{
    return english;
}

void InitTranslation()
{
    // The program's texts and paths are UTF-8: the console shows them so.
    ::SetConsoleOutputCP(CP_UTF8);
    ::SetConsoleCP(CP_UTF8);
}

std::string CatalogueDirectory(const std::string&)
{
    return {};
}

std::string UserDecimalSeparator()
{
    return ".";
}

std::string UserTimeOfDayText(const struct tm& time)
{
    char text[32];
    const size_t length = std::strftime(text, sizeof text, "%H:%M:%S", &time);
    return std::string(text, length);
}

} // namespace platform
