/*
 * Turns the DRIVEWRIGHT_DRIVES value into a drive table. Each semicolon-separated LETTER=TARGET
 * entry, with comma-separated key=value options, is checked and becomes either a block-device
 * volume described from the system or a virtual volume backed by a regular file, and the result is
 * sorted by letter. Any bad entry throws EDriveConfigError naming it. ParseSize reads the size
 * options, and LoadDriveTable uses this parse only when the variable is present.
 */
#include "platform/DriveTable.h"

#include "platform/DriveVolume.h"
#include "platform/Native.h"
#include "platform/OSError.h"
#include "platform/Translation.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <sys/stat.h>

namespace platform {

const TDriveInfo* TDriveTable::Find(char letter) const
{
    // Letters are stored upper case, so the argument is folded first and e finds E:. The search is
    // linear over the table.
    const char upper = static_cast<char>(std::toupper(static_cast<unsigned char>(letter)));
    for (const auto& drive : Drives)
        if (drive.Letter == upper)
            return &drive;
    return nullptr;
}

bool NaturalLess(const std::string& a, const std::string& b)
{
    size_t i = 0, j = 0;
    while (i < a.size() && j < b.size()) {
        // A run of digits in both names is compared as a number: leading zeros go, a longer run is
        // larger, and runs of equal length compare as text. sda2 and sda10 meet at 2 and 10, 2 is
        // shorter, so sda2 sorts first.
        if (std::isdigit(static_cast<unsigned char>(a[i])) && std::isdigit(static_cast<unsigned char>(b[j]))) {
            size_t ei = i, ej = j;
            while (ei < a.size() && std::isdigit(static_cast<unsigned char>(a[ei]))) ++ei;
            while (ej < b.size() && std::isdigit(static_cast<unsigned char>(b[ej]))) ++ej;
            std::string na = a.substr(i, ei - i), nb = b.substr(j, ej - j);
            // find_first_not_of gives npos for an all-zero run, and capping it to the size makes
            // 000 empty, equal to 0.
            na.erase(0, std::min(na.find_first_not_of('0'), na.size()));
            nb.erase(0, std::min(nb.find_first_not_of('0'), nb.size()));
            if (na.size() != nb.size())
                return na.size() < nb.size();
            if (na != nb)
                return na < nb;
            i = ei;
            j = ej;
            continue;
        }
        if (a[i] != b[j])
            return a[i] < b[j];
        ++i;
        ++j;
    }
    // Once one name runs out, the one with less left is smaller. Equal remainders give false both
    // ways, as a strict order needs, so sda01 and sda1 count as equal.
    return a.size() - i < b.size() - j;
}

std::optional<int64_t> ParseSize(const std::string& text)
{
    // A leading digit is required because stoull itself accepts leading spaces and a minus sign,
    // which would let -1 wrap to a huge value.
    if (text.empty() || !std::isdigit(static_cast<unsigned char>(text[0])))
        return std::nullopt;
    size_t used = 0;
    unsigned long long value = 0;
    try {
        value = std::stoull(text, &used, 10);
    } catch (...) {
        return std::nullopt;
    }
    int shift = 0;
    const std::string suffix = text.substr(used);
    // Only one suffix letter may follow the digits: 64M gives shift 20 and 67108864 bytes, while
    // 64MB or 1.5G is refused.
    if (suffix.empty()) shift = 0;
    else if (suffix == "K" || suffix == "k") shift = 10;
    else if (suffix == "M" || suffix == "m") shift = 20;
    else if (suffix == "G" || suffix == "g") shift = 30;
    else if (suffix == "T" || suffix == "t") shift = 40;
    else return std::nullopt;
    // The value must survive the shift within int64_t. With T the limit is INT64_MAX >> 40, which
    // is 8388607, so 8388608T is refused.
    if (value > (static_cast<unsigned long long>(INT64_MAX) >> shift))
        return std::nullopt;
    return static_cast<int64_t>(value << shift);
}

std::string detail::Trim(const std::string& text)
{
    const auto first = text.find_first_not_of(" \t\r\n");
    if (first == std::string::npos)
        return {};
    const auto last = text.find_last_not_of(" \t\r\n");
    return text.substr(first, last - first + 1);
}

namespace {

using detail::Trim;

std::vector<std::string> Split(const std::string& text, char separator)
{
    std::vector<std::string> parts;
    std::string part;
    std::istringstream in(text);
    while (std::getline(in, part, separator))
        parts.push_back(part);
    // getline drops a final empty field, so it is added back: a;b; gives a, b and an empty part,
    // while an empty text gives none.
    if (!text.empty() && text.back() == separator)
        parts.emplace_back();
    return parts;
}

std::optional<TDriveType> ParseDriveType(const std::string& name)
{
    // Names match exactly and in lower case; dtNoRootDir has no name and cannot be chosen.
    static const std::map<std::string, TDriveType> kTypes = {
        {"removable", dtRemovable}, {"fixed", dtFixed}, {"cdrom", dtCdrom},
        {"remote", dtRemote}, {"ramdisk", dtRamdisk}, {"unknown", dtUnknown},
    };
    const auto it = kTypes.find(name);
    if (it == kTypes.end())
        return std::nullopt;
    return it->second;
}

} // namespace

TDriveTable ParseDriveTable(const std::string& entries, const TSystemPaths& paths)
{
    TDriveTable table;
    // Empty entries, such as those from doubled or trailing semicolons, are skipped, so a value of
    // separators alone gives an empty table.
    for (const std::string& rawEntry : Split(entries, ';')) {
        const std::string entry = Trim(rawEntry);
        if (entry.empty())
            continue;
        // The lambda builds the error rather than throwing it, so each check below reads throw
        // fail(...). The message quotes the trimmed entry.
        auto fail = [&](const std::string& why) -> EDriveConfigError {
            return EDriveConfigError(TrFill("%1: entry \"%2\": %3", {kDrivesVariable, entry, why}));
        };
        const auto eq = entry.find('=');
        if (eq == std::string::npos)
            throw fail(Tr("expected LETTER=TARGET"));
        const std::string letterText = Trim(entry.substr(0, eq));
        if (letterText.size() != 1 || !std::isalpha(static_cast<unsigned char>(letterText[0])))
            throw fail(Tr("the drive letter must be one letter A to Z"));
        TDriveInfo drive;
        drive.Letter = static_cast<char>(std::toupper(static_cast<unsigned char>(letterText[0])));
        // Duplicates are checked after folding to upper case, so e=... and E=... collide.
        if (table.Find(drive.Letter))
            throw fail(TrFill("drive %1: is defined twice", {std::string(1, drive.Letter)}));

        const auto fields = Split(entry.substr(eq + 1), ',');
        // Nothing after the equals sign splits into no fields at all, hence the check for an empty
        // list.
        drive.Target = fields.empty() ? std::string() : Trim(fields[0]);
        if (drive.Target.empty())
            throw fail(Tr("the target is empty"));
        drive.Type = dtRemovable;

        std::optional<int64_t> size, real;
        std::set<std::string> seen;
        for (size_t i = 1; i < fields.size(); ++i) {
            const std::string option = Trim(fields[i]);
            const auto optEq = option.find('=');
            if (optEq == std::string::npos)
                throw fail(TrFill("option \"%1\" is not key=value", {option}));
            const std::string key = Trim(option.substr(0, optEq));
            // Only the option as a whole was trimmed, so a label keeps spaces after its equals
            // sign, while fake= wrap is refused.
            const std::string value = option.substr(optEq + 1);
            if (!seen.insert(key).second)
                throw fail(TrFill("option \"%1\" is given twice", {key}));
            if (key == "size" || key == "real") {
                const auto bytes = ParseSize(Trim(value));
                if (!bytes || *bytes <= 0)
                    throw fail(TrFill("option \"%1\" needs a size above 0 such as 512, 64M or 2G, not \"%2\"", {key, value}));
                (key == "size" ? size : real) = bytes;
            } else if (key == "fake") {
                if (value == "wrap") drive.Fake = TFakeMode::fmWrap;
                else if (value == "zeros") drive.Fake = TFakeMode::fmZeros;
                else throw fail(TrFill("option \"fake\" must be wrap or zeros, not \"%1\"", {value}));
            } else if (key == "label") {
                drive.Label = value;
            } else if (key == "type") {
                const auto type = ParseDriveType(Trim(value));
                if (!type)
                    throw fail(TrFill("option \"type\" must be removable, fixed, cdrom, remote, ramdisk or unknown, not \"%1\"", {value}));
                drive.Type = *type;
            } else if (key == "mount") {
                drive.MountPoint = Trim(value);
            } else {
                throw fail(TrFill("unknown option \"%1\"", {key}));
            }
        }

        struct stat st {};
        const bool exists = ::stat(drive.Target.c_str(), &st) == 0;
        if (exists && detail::IsVolumeTarget(drive.Target)) {
            if (size || real || seen.count("fake"))
                throw fail(Tr("size, real and fake apply to virtual volumes (regular files), not to block devices"));
            detail::DescribeVolume(drive, paths);
        } else if (exists && !S_ISREG(st.st_mode)) {
            throw fail(Tr("the target is neither a block device nor a regular file"));
        } else {
            if (!exists && !size)
                throw fail(Tr("the target does not exist (give size= to create a virtual volume)"));
            if (seen.count("fake") && !real)
                throw fail(Tr("fake= needs real="));
            drive.Virtual = true;
            // A missing file got past the check above only with size= set, so the zeroed st is
            // read only for an existing regular file.
            drive.SizeBytes = size ? *size : static_cast<int64_t>(st.st_size);
            if (drive.SizeBytes <= 0)
                throw fail(Tr("the virtual volume is empty (give size=)"));
            if (real) {
                // real must stay below the claimed size: size=64M with real=16M passes, real=64M
                // does not.
                if (*real >= drive.SizeBytes)
                    throw fail(Tr("real= must be smaller than the size the volume claims"));
                drive.RealBytes = *real;
            }
            // The identity joins the file and its claimed size, so the same file given another
            // size gets another identity.
            drive.Identity = "file " + drive.Target + " size " + std::to_string(drive.SizeBytes);
        }
        table.Drives.push_back(std::move(drive));
    }
    // Entries are appended in the order written, so the sort gives the letter order the table
    // promises.
    std::sort(table.Drives.begin(), table.Drives.end(),
              [](const TDriveInfo& a, const TDriveInfo& b) { return a.Letter < b.Letter; });
    return table;
}

TDriveTable LoadDriveTable()
{
    if (const auto entries = EnvironmentValue(kDrivesVariable))
        return ParseDriveTable(*entries);
    return LoadSystemDrives();
}

} // namespace platform
