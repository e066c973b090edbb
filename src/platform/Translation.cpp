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

std::string UserTimeOfDayText(const struct tm& time)
{
    // Asked once: the user's locale stays as it was when the program began.
    static const locale_t locale = [] {
        const locale_t user = newlocale(LC_TIME_MASK, "", static_cast<locale_t>(nullptr));
        return user ? user : newlocale(LC_TIME_MASK, "C", static_cast<locale_t>(nullptr));
    }();
    const char* format = locale ? nl_langinfo_l(T_FMT, locale) : "%H:%M:%S";
    if (!format || !*format)
        format = "%H:%M:%S";
    char text[128];
    const size_t length = locale ? strftime_l(text, sizeof text, format, &time, locale)
                                 : std::strftime(text, sizeof text, format, &time);
    return std::string(text, length);
}

} // namespace platform
