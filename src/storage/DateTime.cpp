#include "storage/DateTime.h"

#include <ctime>

double CurrentDateTime()
{
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    tm local{};
    localtime_r(&now.tv_sec, &local);
    // Local seconds since 1970-01-01, counted from 1899-12-30.
    const double seconds = static_cast<double>(now.tv_sec + local.tm_gmtoff) + now.tv_nsec / 1e9;
    return kUnixEpochDateTime + seconds / kSecondsPerDay;
}
