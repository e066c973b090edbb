/*
 * Gives the current local time as days since 1899-12-30, counting real-time clock seconds plus the
 * local offset.
 */
#include "storage/DateTime.h"

#include "platform/Native.h"

#include <ctime>

double CurrentDateTime()
{
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    // Local seconds since 1970-01-01, counted from 1899-12-30.
    const double seconds =
        static_cast<double>(now.tv_sec + platform::LocalTimeOffset(now.tv_sec)) + now.tv_nsec / 1e9;
    return kUnixEpochDateTime + seconds / kSecondsPerDay;
}
