/*
 * Projects the remaining time linearly from the elapsed days and the done and left percentages. It
 * then formats that time by its largest nonzero unit, with the next unit beside it.
 */
#include "engine/TimeEstimate.h"

#include "platform/Translation.h"
#include "storage/Formatting.h"

#include <cmath>
#include <cstdint>
#include <string>

std::string TimeEstimateText(double elapsedDays, int donePercent, int leftPercent)
{
    if (donePercent == 0)
        return Tr(kUnknownEstimate);
    // Example: 0.5 days elapsed, 25 done and 75 left give 1.5 days, shown as 1 day and 12 hours.
    const double remaining = elapsedDays / donePercent * leftPercent;
    const int64_t days = static_cast<int64_t>(remaining);
    // The modulo drops the whole days, so hours stay below 24.
    const int64_t ms = static_cast<int64_t>(std::nearbyint(remaining * 86400000.0)) % 86400000;
    const int64_t hours = ms / 3600000;
    const int64_t minutes = (ms / 60000) % 60;
    const int64_t seconds = (ms % 60000) / 1000;
    if (days > 0)
        return SubstituteParams(Tr("%1 days, %2 hours"), {days, hours});
    if (hours > 0)
        return SubstituteParams(Tr("%1 hours, %2 minutes"), {hours, minutes});
    if (minutes > 0)
        return SubstituteParams(Tr("%1 minutes, %2 seconds"), {minutes, seconds});
    return SubstituteParams(Tr("%1 seconds"), {seconds});
}
