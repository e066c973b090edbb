/*
 * Answers version queries from the build alone. A file has a version only when it is the running
 * program, matched by device and inode against /proc/self/exe, so another path or link to the same
 * executable also counts. GetFileVersionText passes the lookup to VersionText with beta -1, which
 * never adds the suffix.
 */
#include "storage/Version.h"

#include "platform/Translation.h"

#include <cstdio>
#include <sys/stat.h>

const char* const kTextBeta = TrNoop("BETA");

namespace {

bool IsRunningProgram(const std::string& fileName)
{
    if (fileName.empty())
        return true;
    struct stat self {}, other {};
    return ::stat("/proc/self/exe", &self) == 0 && ::stat(fileName.c_str(), &other) == 0 &&
           self.st_dev == other.st_dev && self.st_ino == other.st_ino;
}

} // namespace

bool GetFileVersionNumbers(const std::string& fileName, int& major, int& minor, int& release, int& build)
{
    if (!IsRunningProgram(fileName))
        return false;
    major = DW_VERSION_MAJOR;
    minor = DW_VERSION_MINOR;
    release = DW_VERSION_PATCH;
    build = DW_VERSION_TWEAK;
    return true;
}

std::string VersionText(int major, int minor, int release, int build, int beta)
{
    char text[64];
    // Precision pads with zeros: 1, 2, 3, 4 gives "1.02.03.0004".
    std::snprintf(text, sizeof text, "%d.%.2d.%.2d.%.4d", major, minor, release, build);
    std::string result = text;
    if (beta > 0)
        result += std::string(" ") + Tr(kTextBeta) + " " + std::to_string(beta);
    return result;
}

std::string GetFileVersionText(const std::string& fileName)
{
    int major = 0, minor = 0, release = 0, build = 0;
    if (!GetFileVersionNumbers(fileName, major, minor, release, build))
        return {};
    return VersionText(major, minor, release, build, -1);
}

std::string ProjectVersionText()
{
    return DW_PROJECT_VERSION;
}
