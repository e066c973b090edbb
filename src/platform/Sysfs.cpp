/*
 * Small readers of sysfs attributes and device numbers. ReadSysLine gives an attribute's first
 * line and ReadSysNumber parses it; SysBlockDir, UeventDevName and BlockDeviceGone find and read a
 * device's folder under a root the caller chooses.
 */
#include "platform/Sysfs.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sys/sysmacros.h>

namespace platform {

std::optional<std::string> ReadSysLine(const std::string& path)
{
    std::ifstream in(path);
    std::string line;
    if (!in || !std::getline(in, line))
        return std::nullopt;
    return line;
}

std::optional<int64_t> ReadSysNumber(const std::string& path)
{
    const auto line = ReadSysLine(path);
    if (!line || line->empty())
        return std::nullopt;
    char* end = nullptr;
    errno = 0;
    // errno is cleared so an out-of-range value (ERANGE) is told apart; text without digits, or a
    // negative value, is refused too, while text after the digits is accepted.
    const long long value = std::strtoll(line->c_str(), &end, 10);
    if (errno != 0 || end == line->c_str() || value < 0)
        return std::nullopt;
    return value;
}

std::optional<dev_t> ParseDevNumber(const std::string& text)
{
    unsigned maj = 0, min = 0;
    // Both numbers must be read: "8" alone gives nullopt.
    if (std::sscanf(text.c_str(), "%u:%u", &maj, &min) != 2)
        return std::nullopt;
    return makedev(maj, min);
}

std::string SysBlockDir(const std::string& sysRoot, dev_t device)
{
    return sysRoot + "/dev/block/" + std::to_string(major(device)) + ":" + std::to_string(minor(device));
}

std::string UeventDevName(const std::string& sysDir)
{
    std::ifstream uevent(sysDir + "/uevent");
    std::string line;
    while (std::getline(uevent, line))
        if (line.rfind("DEVNAME=", 0) == 0)
            return line.substr(8);
    return {};
}

std::string VolumeIdentity(const std::string& devNode, dev_t device, const std::string& diskSysDir,
                           int64_t sizeBytes)
{
    std::string identity = devNode + " " + std::to_string(major(device)) + ":" + std::to_string(minor(device));
    const auto sequence = ReadSysNumber(diskSysDir + "/diskseq");
    // A missing or zero diskseq falls back to the size, as in "sdb 8:16 size 16013942784".
    if (sequence && *sequence > 0)
        return identity + " seq " + std::to_string(*sequence);
    return identity + " size " + std::to_string(sizeBytes);
}

bool BlockDeviceGone(dev_t device, const std::string& sysRoot)
{
    const auto size = ReadSysNumber(SysBlockDir(sysRoot, device) + "/size");
    // A size that cannot be read, as when the folder is gone, counts as gone, as does a size of 0.
    return !size || *size == 0;
}

bool IsRemovableDisk(const std::optional<std::string>& removableFlag, const std::string& diskName)
{
    // A nullopt flag compares unequal to "1", so only the name can then make the disk removable.
    return removableFlag == "1" || diskName.rfind("mmcblk", 0) == 0;
}

} // namespace platform
