// A user who reads German or French must get the whole command line in that
// language: help, the parser's errors, refusals and reports. A text left
// out of the catalogue, or a catalogue the program cannot find from its
// build tree, shows English again. German words alone prove nothing (libc
// prints its own errors in German once a locale is set), so each case names
// an English sentence that must be gone and the translation that replaces it.
#include "cli/CliSupport.h"

#include <gtest/gtest.h>

#include <algorithm>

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

    // The drive table's complaint comes from the platform layer.
    const auto badTable = RunCliSplit("drives", "", Env("DRIVEWRIGHT_DRIVES=E=/nonexistent/card.img"));
    EXPECT_EQ(badTable.Status, 2);
    ExpectReplaced(badTable.Stderr, "the target does not exist (give size= to create a virtual volume)",
                   Pick("das Ziel existiert nicht (geben Sie size= an, um ein virtuelles Volume anzulegen)",
                        "la cible n'existe pas (donnez size= pour créer un volume virtuel)"));
}

// --level takes the name the dialogs show in this language, as well as the English one.
TEST_P(CliLanguageTest, LevelTakesItsTranslatedName)
{
    TTempDir dir;
    const std::string drives = "DRIVEWRIGHT_DRIVES=" + ShellQuote("E=" + (dir / "card.img") + ",size=1M");
    for (const std::string level : {std::string("Fastest"), std::string(Pick("Schnellste", "Plus rapide"))}) {
        const std::string image = dir / ("card-" + std::to_string(level.size()) + ".img.gz");
        const auto run = RunCliSplit("backup E " + ShellQuote(image) + " --level " + ShellQuote(level),
                                     Pick("j\n", "o\n"), Env(drives));
        EXPECT_EQ(run.Status, 0) << level << "\n" << run.Stderr;
        const auto bytes = ReadFileBytes(image);
        ASSERT_GE(bytes.size(), 10u) << level;
        EXPECT_EQ(bytes[0], 0x1f) << level; // a gzip member, not a raw copy
        EXPECT_EQ(bytes[1], 0x8b) << level;
    }
}

// Where the colon of a "label: value" line stands, counted in characters.
size_t ColonColumn(const std::string& line)
{
    size_t column = 0;
    for (size_t i = 0; i < line.size() && line.compare(i, 2, ": ") != 0; ++i)
        if ((static_cast<unsigned char>(line[i]) & 0xC0) != 0x80)
            ++column;
    return column;
}

TEST_P(CliLanguageTest, VerifyReportOfAFakeIsTranslatedAndStillLinesUp)
{
    TTempDir dir;
    // A counterfeit: 32 MiB claimed, 8 MiB stored.
    const std::string drives = "DRIVEWRIGHT_DRIVES=" + ShellQuote("E=" + (dir / "card.img") + ",size=32M,real=8M");
    const auto run = RunCliSplit("verify E --yes --quiet", "", Env(drives));
    EXPECT_EQ(run.Status, 3) << run.Stderr;
    ExpectReplaced(run.Stdout, "+++ POSSIBLE FAKE: Unable to read all data written to drive",
                   Pick("+++ MÖGLICHE FÄLSCHUNG: Nicht alle auf das Laufwerk geschriebenen Daten sind lesbar",
                        "+++ CONTREFAÇON POSSIBLE : impossible de relire toutes les données écrites sur le lecteur"));
    ExpectReplaced(run.Stdout, "Verified max bytes writable: 0 (0 bytes)",
                   Pick("Überprüfte höchstens beschreibbare Bytes: 0 (0 Bytes)",
                        "Octets inscriptibles au maximum vérifiés : 0 (0 octets)"));
    ExpectReplaced(run.Stderr, "Do you wish to verify the capacity of drive E:?",
                   Pick("Möchten Sie die Kapazität von Laufwerk E: überprüfen? [j/N] j",
                        "Voulez-vous vérifier la capacité du lecteur E: ? [o/N] o"));

    // The geometry (5 lines) and the partition (8 lines) each keep their
    // colons in one column, and the summary its full underline.
    const auto lines = Lines(run.Stdout);
    const std::string header = Pick("Das Laufwerk meldet:", "Le lecteur annonce :");
    std::vector<size_t> blocks;
    for (size_t i = 0; i < lines.size(); ++i)
        if (lines[i] == header)
            blocks.push_back(i);
    ASSERT_EQ(blocks.size(), 2u) << run.Stdout;
    for (const auto& [start, count] : {std::pair{blocks[0], 5}, std::pair{blocks[1], 8}}) {
        ASSERT_LT(start + count, lines.size());
        for (int k = 2; k <= count; ++k)
            EXPECT_EQ(ColonColumn(lines[start + k]), ColonColumn(lines[start + 1]))
                << lines[start + 1] << "\n" << lines[start + k];
    }
    const std::string summary = Pick("Zusammenfassung", "Résumé");
    const auto at = std::find(lines.begin(), lines.end(), summary);
    ASSERT_NE(at, lines.end()) << run.Stdout;
    EXPECT_EQ(at[1], std::string(ColonColumn(summary), '=')); // no colon: the whole width
}

INSTANTIATE_TEST_SUITE_P(Languages, CliLanguageTest,
                         ::testing::Values(TLanguage{"German", "de_DE.UTF-8"}, TLanguage{"French", "fr_FR.UTF-8"}),
                         [](const auto& info) { return std::string(info.param.Name); });

} // namespace
