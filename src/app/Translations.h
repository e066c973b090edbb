#pragma once
// The desktop program speaks the user's language: its own catalogue and
// Qt's (standard buttons, file dialogs) are loaded for the locale that
// LANGUAGE, LC_ALL, LC_MESSAGES or LANG name. English needs no catalogue.
#include <QLocale>
#include <QString>

#include <string>

// Where the compiled catalogues are: share/drivewright/translations of an
// installed program, else the folder "translations" beside the executable
// (the build tree).
QString TranslationsFolder(const std::string& executable);

// Installs the program's and Qt's catalogues for the locale into the running
// application; true when the program's own was found. English loads none.
bool LoadTranslations(const QString& folder, const QLocale& locale = QLocale());
