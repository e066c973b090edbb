/*
 * Forwards the short, long and last-name queries to the platform layer unchanged; CountChar counts
 * with std::count and narrows the count to int.
 */
#include "storage/PathNames.h"

#include "platform/Native.h"

#include <algorithm>

std::string ShortPathOf(const std::string& path)
{
    return platform::ShortPathName(path);
}

std::string LongPathOf(const std::string& path)
{
    return platform::LongPathName(path);
}

std::string FindLongName(const std::string& path)
{
    return platform::LongNameOf(path);
}

int CountChar(char c, const std::string& text)
{
    return static_cast<int>(std::count(text.begin(), text.end(), c));
}
