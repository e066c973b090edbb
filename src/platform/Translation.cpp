#include "platform/Translation.h"

#include "platform/Installation.h"

#include <clocale>
#include <langinfo.h>
#include <libintl.h>
#include <locale.h>
#include <sys/stat.h>

#ifndef DW_INSTALL_LOCALEDIR
#define DW_INSTALL_LOCALEDIR "share/locale"
#endif

namespace platform {

namespace {

bool IsDirectory(const std::string& path)
{
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool IsFile(const std::string& path)
{
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

std::string ParentOf(const std::string& path)
{
    const auto slash = path.rfind('/');
    return slash == std::string::npos || slash == 0 ? std::string() : path.substr(0, slash);
}

} // namespace

const char* Tr(const char* english)
{
    return dgettext(kTextDomain, english);
}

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

std::string CatalogueDirectory(const std::string& executable)
{
    // A build tree holds CMakeCache.txt at its top, wherever in it the
    // program (or a test) was built.
    for (std::string dir = ParentOf(executable); !dir.empty(); dir = ParentOf(dir))
        if (IsFile(dir + "/CMakeCache.txt"))
            return IsDirectory(dir + "/locale") ? dir + "/locale" : std::string();
    const std::string bin = ParentOf(executable);
    if (bin.size() < 4 || bin.substr(bin.size() - 4) != "/bin")
        return {};
    const std::string installed = ParentOf(bin) + "/" DW_INSTALL_LOCALEDIR;
    return IsDirectory(installed) ? installed : std::string();
}

void InitTranslation()
{
    // LC_ALL would also switch LC_NUMERIC, and with it how strtod, printf
    // and streams read and write numbers in options and files.
    std::setlocale(LC_MESSAGES, "");
    // gettext converts to the character set of LC_CTYPE; in the "C" locale
    // every accented letter would become "?".
    std::setlocale(LC_CTYPE, "");
    if (const std::string dir = CatalogueDirectory(ExecutablePath()); !dir.empty())
        bindtextdomain(kTextDomain, dir.c_str());
    // The texts are UTF-8 wherever they go: terminals, Qt, saved reports.
    bind_textdomain_codeset(kTextDomain, "UTF-8");
}

std::string UserDecimalSeparator()
{
    const locale_t user = newlocale(LC_NUMERIC_MASK, "", static_cast<locale_t>(nullptr));
    if (!user)
        return ".";
    std::string separator = nl_langinfo_l(RADIXCHAR, user);
    freelocale(user);
    return separator.empty() ? "." : separator;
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
