/*
 * Finds and installs the translation catalogues of the running program. TranslationsFolder picks
 * the folder, and LoadTranslations installs Qt's catalogue and then the program's own into the
 * application for one locale.
 */
#include "app/Translations.h"

#include "platform/Installation.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QTranslator>

namespace {

bool Install(const QLocale& locale, const QString& name, const QString& folder)
{
    // Parented to the application so it lives as long as the application; it is deleted at once
    // when loading fails.
    auto* translator = new QTranslator(QCoreApplication::instance());
    // The file name is built from the locale's languages, as name_language; when no file matches,
    // as for English, nothing is installed.
    if (!translator->load(locale, name, "_", folder)) {
        delete translator;
        return false;
    }
    QCoreApplication::installTranslator(translator);
    return true;
}

} // namespace

QString TranslationsFolder(const std::string& executable)
{
    // Any language will do to find the installed folder.
    if (const auto installed = platform::InstalledFile("share/drivewright/translations/drivewright_de.qm", executable)) {
        const std::string& file = *installed;
        // Keeps the folder of the found catalogue and drops its file name.
        return QString::fromLocal8Bit(file.substr(0, file.rfind('/')));
    }
    const auto slash = executable.rfind('/');
    // For example, /opt/dw/bin/drivewright gives /opt/dw/bin/translations.
    return QString::fromLocal8Bit(executable.substr(0, slash == std::string::npos ? 0 : slash)) + "/translations";
}

bool LoadTranslations(const QString& folder, const QLocale& locale)
{
    // Qt's catalogue first: the program's, installed last, is asked first.
    Install(locale, "qtbase", QLibraryInfo::path(QLibraryInfo::TranslationsPath));
    // Qt's result is ignored: only the program's own catalogue decides the result.
    return Install(locale, "drivewright", folder);
}
