#pragma once
// File times from DOS date-times, the packed form the shredder stamps
// destroyed files with.
#include "platform/File.h"

#include <cstdint>
#include <ctime>

// A DOS date-time (date in the high 16 bits: years since 1980, month, day;
// time in the low 16 bits: hour, minute, seconds / 2) read as local time.
// False when it names no valid instant.
bool DosDateTimeToUnixTime(uint32_t packedDateTime, time_t& result);

// Sets the times of an open file to a DOS date-time. 0 on success, else the
// system's error code.
int SetAllFileTimes(const platform::TFile& file, uint32_t packedDateTime);
