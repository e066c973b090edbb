#include "erase/KivFileIterator_U.h"

#include "platform/DirStream.h"

#include <algorithm>
#include <cstddef>
#include <cwchar>
#include <cwctype>
#include <locale.h>
#include <numeric>

using namespace dir_walk;

namespace {

// The name as wide characters of the thread's locale; a byte that starts no
// valid character stands for itself.
std::wstring WideOf(const std::string& name)
{
    std::wstring wide;
    std::mbstate_t state{};
    const char* at = name.data();
    size_t left = name.size();
    while (left > 0) {
        wchar_t c = 0;
        const size_t used = std::mbrtowc(&c, at, left, &state);
        if (used == static_cast<size_t>(-1) || used == static_cast<size_t>(-2) || used == 0) {
            c = static_cast<unsigned char>(*at);
            state = {};
            wide += c;
            ++at;
            --left;
            continue;
        }
        wide += c;
        at += used;
        left -= used;
    }
    return wide;
}

// A key whose plain order is the user's case-insensitive collation order.
std::wstring CollationKey(const std::string& name, locale_t user)
{
    std::wstring folded = WideOf(name);
    for (auto& c : folded)
        c = static_cast<wchar_t>(towlower_l(static_cast<wint_t>(c), user));
    std::wstring key(wcsxfrm_l(nullptr, folded.c_str(), 0, user) + 1, L'\0');
    key.resize(wcsxfrm_l(key.data(), folded.c_str(), key.size(), user));
    return key;
}

// Sorts names case-insensitively in the collation order of the user's locale
// (LC_ALL, LC_COLLATE, LANG), read from the environment as the process's
// locale may be "C".
void SortNamesForUser(std::vector<std::string>::iterator first, std::vector<std::string>::iterator last)
{
    const auto count = static_cast<size_t>(last - first);
    if (count < 2)
        return;
    constexpr int kMask = LC_COLLATE_MASK | LC_CTYPE_MASK;
    locale_t user = newlocale(kMask, "", static_cast<locale_t>(nullptr));
    if (!user)
        user = newlocale(kMask, "C", static_cast<locale_t>(nullptr));
    if (!user)
        return;
    // mbrtowc reads the thread's locale.
    const locale_t previous = uselocale(user);
    std::vector<std::wstring> keys;
    keys.reserve(count);
    for (auto it = first; it != last; ++it)
        keys.push_back(CollationKey(*it, user));
    uselocale(previous);
    freelocale(user);

    std::vector<size_t> order(count);
    std::iota(order.begin(), order.end(), size_t{0});
    // Names equal but for case keep a fixed order: the byte order.
    std::sort(order.begin(), order.end(), [&](size_t a, size_t b) {
        return keys[a] != keys[b] ? keys[a] < keys[b] : first[a] < first[b];
    });
    std::vector<std::string> sorted;
    sorted.reserve(count);
    for (size_t i : order)
        sorted.push_back(std::move(first[i]));
    std::move(sorted.begin(), sorted.end(), first);
}

} // namespace

void TKivFileIterator::SetDirectory(const std::string& directory)
{
    FDirectory = directory;
    Reset();
}

void TKivFileIterator::SetFileMask(const std::string& mask)
{
    const size_t slash = mask.rfind('/');
    if (slash == std::string::npos) {
        FFileMask = mask;
    } else {
        FDirectory = mask.substr(0, slash + 1);
        FFileMask = mask.substr(slash + 1);
    }
    Reset();
}

void TKivFileIterator::SetSorted(bool sorted)
{
    FSorted = sorted;
    // Names already returned stay where they are, so none comes twice or is skipped.
    if (FSorted)
        SortNamesForUser(FNames.begin() + static_cast<std::ptrdiff_t>(FNextName), FNames.end());
}

void TKivFileIterator::Reset()
{
    FDirs.SetDirectory(FDirectory);
    FStartDir = FDirs.Next();
    ReadDirectory(FStartDir, true);
}

void TKivFileIterator::ReadDirectory(const std::string& dir, bool isStart)
{
    FNames.clear();
    FNextName = 0;
    FCurrentDir = dir;
    if (dir.empty())
        return;
    auto listing = platform::TDirStream::Open(dir, isStart);
    platform::TDirEntry entry;
    while (listing.Next(entry))
        if ((!entry.IsDirectory || FIncludeDirNames) && MatchesMask(entry.Name, FFileMask))
            FNames.push_back(entry.Name);
    if (FSorted)
        SortNamesForUser(FNames.begin(), FNames.end());
}

std::string TKivFileIterator::Next()
{
    for (;;) {
        if (FNextName < FNames.size()) {
            std::string path = JoinPath(FCurrentDir, FNames[FNextName++]);
            if (FOmitStartDirPrefix) {
                path.erase(0, FStartDir.size());
                if (!path.empty() && path[0] == '/')
                    path.erase(0, 1);
            }
            return path;
        }
        if (!FRecurseSubDirs)
            return "";
        const std::string dir = FDirs.Next();
        if (dir.empty())
            return "";
        ReadDirectory(dir, false);
    }
}

int64_t TKivFileIterator::Count()
{
    Reset();
    int64_t count = 0;
    while (!Next().empty())
        ++count;
    Reset();
    return count;
}
