// What `make install` and `make package` deliver: a missing icon size, a
// desktop entry or policy naming the wrong path, metainfo the software
// centres refuse, a manual page --help does not point at, or a package that
// leaves files behind would each be found by a user, not by the build.
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <array>
#include <fstream>
#include <sstream>

using namespace testsupport;

namespace {

const std::string kAppId = DW_APP_ID;
const std::string kBuildDir = DW_BUILD_DIR;

std::string Quote(const std::string& text)
{
    std::string out = "'";
    for (char c : text)
        out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

std::string ReadText(const std::string& path)
{
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// A tool the checks need, or the reason to skip (a failure under CI).
std::optional<std::string> Missing(std::initializer_list<const char*> tools)
{
    for (const char* tool : tools)
        if (RunCommand(std::string("command -v ") + tool + " >/dev/null 2>&1") != 0)
            return std::string(tool) + " is not installed (tools/install-deps.sh installs it)";
    return std::nullopt;
}

// The files an install puts under its prefix, the desktop program's only
// when it is built.
std::vector<std::string> ExpectedFiles()
{
    std::vector<std::string> files = {"bin/drivewright-cli", "share/man/man1/drivewright-cli.1.gz",
                                      "share/doc/drivewright/README.md", "share/doc/drivewright/copyright",
                                      "share/locale/de/LC_MESSAGES/drivewright.mo",
                                      "share/locale/fr/LC_MESSAGES/drivewright.mo"};
    if (!DW_WITH_GUI)
        return files;
    for (const std::string& file :
         {std::string("bin/drivewright"), std::string("share/man/man1/drivewright.1.gz"), "share/applications/" + kAppId + ".desktop",
          "share/metainfo/" + kAppId + ".metainfo.xml", "share/polkit-1/actions/" + kAppId + ".policy",
          "share/icons/hicolor/scalable/apps/" + kAppId + ".svg", std::string("share/drivewright/translations/drivewright_de.qm"),
          std::string("share/drivewright/translations/drivewright_fr.qm")})
        files.push_back(file);
    for (int size : {16, 22, 24, 32, 48, 64, 128, 256})
        files.push_back("share/icons/hicolor/" + std::to_string(size) + "x" + std::to_string(size) + "/apps/" + kAppId +
                        ".png");
    return files;
}

// The width and height a PNG file's header gives.
std::pair<uint32_t, uint32_t> PngSize(const std::string& path)
{
    const auto bytes = ReadFileBytes(path);
    if (bytes.size() < 24)
        return {0, 0};
    auto number = [&](size_t at) {
        return uint32_t(bytes[at]) << 24 | uint32_t(bytes[at + 1]) << 16 | uint32_t(bytes[at + 2]) << 8 | bytes[at + 3];
    };
    return {number(16), number(20)};
}

std::string HelpOf(const std::string& cli)
{
    std::string help;
    RunCommand(Quote(cli) + " --help", &help);
    return help;
}

class Install : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_EQ(RunCommand(Quote(DW_CMAKE) + " --install " + Quote(kBuildDir) + " --prefix " + Quote(Prefix.Path()) +
                             " >/dev/null"),
                  0);
    }
    TTempDir Prefix;
};

TEST_F(Install, PutsEveryFileInItsStandardPlace)
{
    for (const auto& file : ExpectedFiles())
        EXPECT_TRUE(FileExists(Prefix / file)) << file;
    if (!DW_WITH_GUI)
        return;
    for (int size : {16, 22, 24, 32, 48, 64, 128, 256}) {
        const std::string dim = std::to_string(size);
        EXPECT_EQ(PngSize(Prefix / ("share/icons/hicolor/" + dim + "x" + dim + "/apps/" + kAppId + ".png")),
                  std::make_pair(uint32_t(size), uint32_t(size)));
    }
    // The entry and the polkit action name the program where it was installed.
    const std::string program = Prefix / "bin/drivewright";
    EXPECT_NE(ReadText(Prefix / ("share/applications/" + kAppId + ".desktop")).find("\nExec=" + program + "\n"),
              std::string::npos);
    EXPECT_NE(ReadText(Prefix / ("share/polkit-1/actions/" + kAppId + ".policy"))
                  .find("<annotate key=\"org.freedesktop.policykit.exec.path\">" + program + "</annotate>"),
              std::string::npos);
}

TEST_F(Install, DesktopFilesPassTheirValidators)
{
    if (!DW_WITH_GUI)
        GTEST_SKIP() << "built without the desktop program";
    DW_REQUIRE_AVAILABLE(Missing({"desktop-file-validate", "appstreamcli", "xmllint"}));
    std::string output;
    EXPECT_EQ(RunCommand("desktop-file-validate " + Quote(Prefix / ("share/applications/" + kAppId + ".desktop")) +
                             " 2>&1",
                         &output),
              0)
        << output;
    EXPECT_EQ(output.find("error"), std::string::npos) << output;
    EXPECT_EQ(RunCommand("appstreamcli validate --no-net " + Quote(Prefix / ("share/metainfo/" + kAppId +
                                                                              ".metainfo.xml")) + " 2>&1",
                         &output),
              0)
        << output;
    EXPECT_EQ(RunCommand("xmllint --noout " + Quote(Prefix / "share/icons/hicolor/scalable/apps/" + kAppId + ".svg") +
                             " " + Quote(Prefix / ("share/polkit-1/actions/" + kAppId + ".policy")) + " 2>&1",
                         &output),
              0)
        << output;
}

// --help names the manual page where it really is: installed beside the
// program, or in the source tree when the program runs from its build tree.
TEST_F(Install, ManualPagesRenderAndHelpPointsAtThem)
{
    DW_REQUIRE_AVAILABLE(Missing({"man"}));
    for (const auto& file : ExpectedFiles()) {
        if (file.find("/man1/") == std::string::npos)
            continue;
        std::string warnings;
        EXPECT_EQ(RunCommand("man --warnings -l " + Quote(Prefix / file) + " 2>&1 >/dev/null", &warnings), 0);
        EXPECT_EQ(warnings, "") << file;
    }
    EXPECT_NE(HelpOf(Prefix / "bin/drivewright-cli")
                  .find("the manual page (man drivewright-cli, installed as " +
                        (Prefix / "share/man/man1/drivewright-cli.1.gz") + ")"),
              std::string::npos);
    EXPECT_NE(HelpOf(kBuildDir + "/src/cli/drivewright-cli")
                  .find("the manual page (docs/drivewright-cli.1 in the source tree, installed by make install)"),
              std::string::npos);
}

// An installed program finds the catalogues installed beside it (its
// prefix lies outside any build tree).
TEST_F(Install, InstalledProgramSpeaksTheUsersLanguage)
{
    std::string locales;
    RunCommand("locale -a", &locales);
    if (locales.find("de_DE.utf8") == std::string::npos)
        GTEST_SKIP() << "de_DE.UTF-8 is not generated here (tools/install-deps.sh generates it)";
    std::string help;
    RunCommand("LANGUAGE= LC_ALL= LANG=de_DE.UTF-8 " + Quote(Prefix / "bin/drivewright-cli") + " --help", &help);
    EXPECT_NE(help.find("Diese Hilfe ausgeben und beenden"), std::string::npos) << help;
    EXPECT_EQ(help.find("Print this help message and exit"), std::string::npos) << help;
}

// A path of the build machine in a program is useless anywhere else (the
// About box once linked to the build tree's README) and tells what the
// machine looked like.
TEST_F(Install, ProgramsHoldNoBuildPath)
{
    for (const auto& file : ExpectedFiles()) {
        if (file.rfind("bin/", 0) != 0)
            continue;
        for (const std::string path : {std::string(DW_SOURCE_DIR), kBuildDir}) {
            EXPECT_NE(RunCommand("grep -a -F -q " + Quote(path) + " " + Quote(Prefix / file)), 0)
                << file << " holds " << path;
        }
    }
}

// --version, the package and the AppStream release give one version.
std::string VersionOfCli()
{
    std::string version;
    RunCommand(Quote(kBuildDir + "/src/cli/drivewright-cli") + " --version", &version);
    const std::string prefix = "drivewright-cli ";
    if (version.rfind(prefix, 0) != 0)
        return "(unexpected: " + version + ")";
    return version.substr(prefix.size(), version.find('\n') - prefix.size());
}

TEST_F(Install, MetainfoReleaseIsTheProgramsVersion)
{
    if (!DW_WITH_GUI)
        GTEST_SKIP() << "built without the desktop program";
    const std::string metainfo = ReadText(Prefix / ("share/metainfo/" + kAppId + ".metainfo.xml"));
    EXPECT_NE(metainfo.find("<release version=\"" + VersionOfCli() + "\""), std::string::npos) << metainfo;
    EXPECT_NE(metainfo.find("<project_license>GPL-3.0-or-later</project_license>"), std::string::npos);
}

// The package installs under /usr, declares the libraries it needs, and
// goes without a trace. It is installed into a dpkg root of its own, never
// into the system.
TEST(Package, InstallsAndRemovesCleanlyWithItsDependencies)
{
    DW_REQUIRE_AVAILABLE(Missing({"dpkg-deb", "dpkg-shlibdeps"}));
    TTempDir out;
    std::string log;
    ASSERT_EQ(RunCommand(Quote(DW_CPACK) + " --config " + Quote(kBuildDir + "/CPackConfig.cmake") + " -B " +
                             Quote(out.Path()) + " 2>&1",
                         &log),
              0)
        << log;
    std::string deb;
    ASSERT_EQ(RunCommand("ls " + Quote(out.Path()) + "/drivewright_*.deb", &deb), 0);
    deb = deb.substr(0, deb.find('\n'));

    std::string contents;
    ASSERT_EQ(RunCommand("dpkg-deb -c " + Quote(deb), &contents), 0);
    for (const auto& file : ExpectedFiles())
        EXPECT_NE(contents.find(" ./usr/" + file + "\n"), std::string::npos) << file;
    std::string depends;
    RunCommand("dpkg-deb -f " + Quote(deb) + " Depends", &depends);
    for (const char* library : {"libc6", "libblkid1", "zlib1g", "libstdc++6"})
        EXPECT_NE(depends.find(library), std::string::npos) << library << " in " << depends;
    std::string version;
    RunCommand("dpkg-deb -f " + Quote(deb) + " Version", &version);
    EXPECT_EQ(version, VersionOfCli() + "\n");

    // Debian refuses a package without a copyright file; ours gives the
    // licence of every library the programs link.
    std::string copyright;
    ASSERT_EQ(RunCommand("dpkg-deb --fsys-tarfile " + Quote(deb) + " | tar -xOf - ./usr/share/doc/drivewright/copyright",
                         &copyright),
              0);
    EXPECT_EQ(copyright.rfind("Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/\n", 0), 0u);
    EXPECT_NE(copyright.find("\nFiles: *\nCopyright: "), std::string::npos);
    EXPECT_NE(copyright.find("\nLicense: GPL-3+\n"), std::string::npos);
    std::istringstream packages(depends);
    for (std::string entry; std::getline(packages, entry, ',');) {
        std::string name = entry.substr(entry.find_first_not_of(' '));
        name = name.substr(0, name.find_first_of(" \n("));
        // Debian's 64-bit time transition renamed some packages.
        if (name.size() > 3 && name.compare(name.size() - 3, 3, "t64") == 0)
            name.resize(name.size() - 3);
        EXPECT_NE(copyright.find(name), std::string::npos) << name << " is linked but not in the copyright file";
    }
    if (DW_WITH_GUI) {
        EXPECT_NE(depends.find("libqt6widgets6"), std::string::npos) << depends;
        std::string recommends;
        RunCommand("dpkg-deb -f " + Quote(deb) + " Recommends", &recommends);
        EXPECT_EQ(recommends, "pkexec | policykit-1\n");
    }

    DW_REQUIRE_ROOT();
    TTempDir root;
    const std::string dpkg = "dpkg --root=" + Quote(root.Path()) + " --force-script-chrootless ";
    ASSERT_EQ(RunCommand("mkdir -p " + Quote(root / "var/lib/dpkg/updates") + " " + Quote(root / "var/lib/dpkg/info") +
                         " && touch " + Quote(root / "var/lib/dpkg/status")),
              0);
    // The root holds no libraries: their check belongs to the system's dpkg.
    ASSERT_EQ(RunCommand(dpkg + "--force-depends -i " + Quote(deb) + " 2>&1", &log), 0) << log;
    for (const auto& file : ExpectedFiles())
        EXPECT_TRUE(FileExists(root / ("usr/" + file))) << file;
    if (DW_WITH_GUI) {
        EXPECT_NE(ReadText(root / ("usr/share/applications/" + kAppId + ".desktop")).find("\nExec=/usr/bin/drivewright\n"),
                  std::string::npos);
    }
    ASSERT_EQ(RunCommand(dpkg + "-r drivewright 2>&1", &log), 0) << log;
    std::string left;
    RunCommand("find " + Quote(root / "usr") + " 2>/dev/null", &left);
    EXPECT_EQ(left, "") << "left behind by the removal";
}

} // namespace
