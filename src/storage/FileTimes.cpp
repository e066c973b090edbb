/*
 * Turns a packed DOS date-time into a time_t read as local time, and stamps an open file with it.
 * SetAllFileTimes converts through DosDateTimeToUnixTime first, so the platform call only gets an
 * instant that mktime accepted.
 */
#include "storage/FileTimes.h"

#include "platform/Native.h"

#include <cerrno>

bool DosDateTimeToUnixTime(uint32_t packedDateTime, time_t& result)
{
    const uint32_t date = packedDateTime >> 16;
    const uint32_t time = packedDateTime & 0xFFFF;
    std::tm local{};
    // DOS years count from 1980 and tm_year counts from 1900, hence the 80.
    local.tm_year = static_cast<int>(date >> 9) + 80;
    local.tm_mon = static_cast<int>((date >> 5) & 0x0F) - 1;
    local.tm_mday = static_cast<int>(date & 0x1F);
    local.tm_hour = static_cast<int>(time >> 11);
    local.tm_min = static_cast<int>((time >> 5) & 0x3F);
    // The field holds two-second steps, so 29 gives 58; 30 and 31 give 60 and 62, which the check
    // below refuses.
    local.tm_sec = static_cast<int>(time & 0x1F) * 2;
    local.tm_isdst = -1;
    if (local.tm_mon < 0 || local.tm_mon > 11 || local.tm_mday < 1 || local.tm_hour > 23 || local.tm_min > 59 ||
        local.tm_sec > 59)
        return false;
    errno = 0;
    const time_t converted = std::mktime(&local);
    // mktime can return -1 for a real instant, one second before the epoch, so only a set errno
    // marks a failure.
    if (converted == static_cast<time_t>(-1) && errno != 0)
        return false;
    result = converted;
    return true;
}

int SetAllFileTimes(const platform::TFile& file, uint32_t packedDateTime)
{
    time_t instant = 0;
    if (!DosDateTimeToUnixTime(packedDateTime, instant))
        return EINVAL;
    return platform::SetFileTimesTo(file, instant);
}
