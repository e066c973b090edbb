// A user who reads German or French must get the whole command line in that
// language: help, the parser's errors, refusals and reports. A text left
// out of the catalogue, or a catalogue the program cannot find from its
// build tree, shows English again. German words alone prove nothing (libc
// prints its own errors in German once a locale is set), so each case names
// an English sentence that must be gone and the translation that replaces it.
#include "cli/CliSupport.h"

#include <gtest/gtest.h>

using namespace testsupport;

namespace {

struct TLanguage {
    const char* Name;
    const char* Locale;
};

class CliLanguageTest : public ::testing::TestWithParam<TLanguage> {
protected:
    void SetUp() override
    {
        std::string locales;
        RunCommand("locale -a", &locales);
        std::string wanted = GetParam().Locale;
        wanted.replace(wanted.find(".UTF-8"), 6, ".utf8");
        if (locales.find(wanted) == std::string::npos)
            GTEST_SKIP() << GetParam().Locale << " is not generated here (tools/install-deps.sh generates it)";
    }

    std::string Env(const std::string& more = "") const
    {
        return std::string("LANGUAGE= LC_ALL= LC_MESSAGES= LANG=") + GetParam().Locale + " " + more;
    }

    // The translation this language gives, from a German and a French text.
    const char* Pick(const char* german, const char* french) const
    {
        return std::string(GetParam().Name) == "German" ? german : french;
    }
};

void ExpectReplaced(const std::string& output, const std::string& english, const std::string& translated)
{
    EXPECT_EQ(output.find(english), std::string::npos) << "still English: " << english << "\n" << output;
    EXPECT_NE(output.find(translated), std::string::npos) << "missing: " << translated << "\n" << output;
}

TEST_P(CliLanguageTest, HelpIsTranslatedWithTheParsersHeadings)
{
    const auto run = RunCliSplit("--help", "", Env());
    ASSERT_EQ(run.Status, 0) << run.Stderr;
    ExpectReplaced(run.Stdout, "back up, restore, erase, verify and copy memory cards and USB drives.",
                   Pick("Speicherkarten und USB-Laufwerke sichern, wiederherstellen, löschen, überprüfen und kopieren.",
                        "sauvegarder, restaurer, effacer, vérifier et copier cartes mémoire et clés USB."));
    ExpectReplaced(run.Stdout, "Print this help message and exit",
                   Pick("Diese Hilfe ausgeben und beenden", "Afficher cette aide et quitter"));
    ExpectReplaced(run.Stdout, "Usage:", Pick("Aufruf:", "Utilisation:"));
    ExpectReplaced(run.Stdout, "Subcommands:", Pick("Befehle:", "Commandes:"));
    ExpectReplaced(run.Stdout, "Drives are named by letter",
                   Pick("Laufwerke werden wie im Desktop-Programm mit Buchstaben benannt",
                        "Les lecteurs sont nommés par une lettre"));
}

TEST_P(CliLanguageTest, CommandHelpIsTranslatedToItsSharedEnd)
{
    const auto run = RunCliSplit("restore --help", "", Env());
    ASSERT_EQ(run.Status, 0) << run.Stderr;
    ExpectReplaced(run.Stdout, "Write an image file back onto one or more removable drives",
                   Pick("Eine Abbilddatei auf ein oder mehrere Wechsellaufwerke zurückschreiben",
                        "Réécrire un fichier image sur un ou plusieurs lecteurs amovibles"));
    ExpectReplaced(run.Stdout, "Skip that check", Pick("Diese Prüfung auslassen", "Sauter cette vérification"));
    ExpectReplaced(run.Stdout, "Answer Yes to every question",
                   Pick("Jede Frage mit Ja beantworten", "Répondre Oui à chaque question"));
    // kJobHelp, added to every job's own help.
    ExpectReplaced(run.Stdout, "While the job runs, stderr shows a progress line",
                   Pick("Während der Auftrag läuft, zeigt stderr eine Fortschrittszeile",
                        "Pendant la tâche, stderr montre une ligne de progression"));
}

TEST_P(CliLanguageTest, FailuresAreTranslatedAndKeepTheirValues)
{
    const auto badDrive = RunCliSplit("backup Q card.img", "", Env("DRIVEWRIGHT_DRIVES="));
    EXPECT_EQ(badDrive.Status, 2);
    ExpectReplaced(badDrive.Stderr, "Drive Q is not a removable drive",
                   Pick("Laufwerk Q ist kein Wechsellaufwerk", "Le lecteur Q n'est pas un lecteur amovible"));

    const auto badOption = RunCliSplit("backup E card.img --bogus", "", Env());
    EXPECT_EQ(badOption.Status, 2);
    ExpectReplaced(badOption.Stderr, "The following argument was not expected: --bogus",
                   Pick("Dieses Argument wurde nicht erwartet: --bogus", "Cet argument n'était pas attendu : --bogus"));
    ExpectReplaced(badOption.Stderr, "Run with --help for more information.",
                   Pick("Mehr dazu mit --help.", "Lancez avec --help pour plus d'informations."));

    // The English method title still names its method in every language.
    const auto badMethod = RunCliSplit("erase E --entire --method Nothing", "", Env());
    EXPECT_EQ(badMethod.Status, 2);
    ExpectReplaced(badMethod.Stderr, "\"Pseudorandom data\" (random)",
                   Pick("\"Pseudozufallsdaten\" (random)", "\"Données pseudo-aléatoires\" (random)"));
}

INSTANTIATE_TEST_SUITE_P(Languages, CliLanguageTest,
                         ::testing::Values(TLanguage{"German", "de_DE.UTF-8"}, TLanguage{"French", "fr_FR.UTF-8"}),
                         [](const auto& info) { return std::string(info.param.Name); });

} // namespace
