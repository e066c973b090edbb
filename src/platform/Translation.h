#pragma once
// The core's and the command line's texts in the user's language: gettext
// from libc, text domain "drivewright", catalogues built from po/. The
// English texts in the code are the keys; a text without a translation, or
// a program run without a catalogue, shows the English text unchanged.
#include <cstddef>
#include <ctime>
#include <string>
#include <vector>

// Marks a literal for the catalogue without translating it, for tables of
// texts that are translated where they are shown (with Tr).
#define TrNoop(english) english

namespace platform {

inline constexpr const char* kTextDomain = "drivewright";

// The text in the language of LC_MESSAGES; the English text itself when
// there is none. The result lives as long as the program.
const char* Tr(const char* english);

// The text in the user's language with %1, %2... replaced by the values, for
// the platform layer's messages (the layers above have SubstituteParams).
std::string TrFill(const char* english, const std::vector<std::string>& values);

// Chooses the language from the environment (LANGUAGE, LC_ALL,
// LC_MESSAGES, LANG) and finds the catalogues: those of the build tree when
// the program runs from it, else the installed ones. Only LC_MESSAGES and
// LC_CTYPE follow the environment, so parsing and printing numbers stay
// the same in every language; displayed numbers ask for the user's
// LC_NUMERIC where they are formatted. Call once, first thing in main.
void InitTranslation();

// The folder holding <language>/LC_MESSAGES/drivewright.mo for the given
// executable: the build tree's "locale" folder when the executable lies
// inside a build tree, else PREFIX/share/locale beside PREFIX/bin; empty
// when neither exists.
std::string CatalogueDirectory(const std::string& executable);

// The decimal separator of the user's own numeric locale (LC_ALL,
// LC_NUMERIC, LANG), for numbers shown to the user; the process itself
// keeps "." for everything it reads and writes.
std::string UserDecimalSeparator();

// A time of day (struct tm's hours, minutes and seconds) in the user's own
// format for times (LC_ALL, LC_TIME, LANG).
std::string UserTimeOfDayText(const struct tm& time);

// The columns a UTF-8 text takes on a terminal or in a fixed-width report:
// one per character (the report's languages have no double-width ones).
size_t DisplayWidth(const std::string& text);

// The text followed by blanks up to the given display width.
std::string PadToWidth(const std::string& text, size_t width);

} // namespace platform

using platform::Tr;
using platform::TrFill;
