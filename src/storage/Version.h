#pragma once
// Version numbers of executables. Linux executables carry no version
// resource: the running program knows its own from the build, and every
// other file has none.
#include <string>

// The four numbers of the file's version; an empty name means the running
// program. False (the numbers untouched) when the file has no version.
bool GetFileVersionNumbers(const std::string& fileName, int& major, int& minor, int& release, int& build);

// "1.02.03.0004"; with a beta number above 0, " BETA n" follows.
std::string VersionText(int major, int minor, int release, int build, int beta);

// VersionText of the file's version without a beta suffix; empty when the
// file has no version.
std::string GetFileVersionText(const std::string& fileName);

// The project's version as its package carries it ("0.1.0"): what
// --version prints.
std::string ProjectVersionText();

extern const char* const kTextBeta;
