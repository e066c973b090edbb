#pragma once
// Short (8.3) and long forms of a path. Linux keeps one form of every name,
// so both forms of an existing path are the path itself; the helpers stay so
// that callers read as they do where the two forms differ.
#include <string>

// The path when it names an existing entry (a dangling link counts), else empty.
std::string ShortPathOf(const std::string& path);
std::string LongPathOf(const std::string& path);
// The last component of an existing path ("" for one ending in "/"), else empty.
std::string FindLongName(const std::string& path);
// How often c occurs in text.
int CountChar(char c, const std::string& text);
