/*
 * Turns the time spent so far and the percentages done and left into a rough remaining-time text.
 * The elapsed days are scaled by left over done, and only the two largest units are named, down to
 * seconds.
 */
#include "ui/TimeEstimate.h"

#include <cmath>
#include <cstdint>
#include <string>

namespace {

std::string Fill(std::string format, int64_t first, int64_t second)
{
    // %2 first, so a %1 can never eat the start of a longer placeholder.
    for (const auto& [placeholder, value] : {std::pair{std::string("%2"), second}, std::pair{std::string("%1"), first}}) {
        size_t at = 0;
        // The search resumes after the inserted digits, so a value's own text is never scanned
        // again.
        while ((at = format.find(placeholder, at)) != std::string::npos) {
            const std::string text = std::to_string(value);
            format.replace(at, placeholder.size(), text);
            at += text.size();
        }
    }
    return format;
}

} // namespace

std::string TimeEstimateText(double elapsedDays, int donePercent, int leftPercent)
{
    // Nothing done yet gives no rate to scale, so no estimate is made.
    if (donePercent == 0)
        return kUnknownEstimate;
    const double remaining = elapsedDays / donePercent * leftPercent;
    const int64_t days = static_cast<int64_t>(remaining);
    // Only the part of a day is kept here; whole days come from the line above. Example: 0.5 days
    // spent for 25% done with 75% left gives 1.5 days, so days is 1 and ms is 43200000. That makes
    // 12 hours and the text "1 days, 12 hours".
    const int64_t ms = static_cast<int64_t>(std::nearbyint(remaining * 86400000.0)) % 86400000;
    const int64_t hours = ms / 3600000;
    const int64_t minutes = (ms / 60000) % 60;
    const int64_t seconds = (ms % 60000) / 1000;
    if (days > 0)
        return Fill("%1 days, %2 hours", days, hours);
    if (hours > 0)
        return Fill("%1 hours, %2 minutes", hours, minutes);
    if (minutes > 0)
        return Fill("%1 minutes, %2 seconds", minutes, seconds);
    return Fill("%1 seconds", seconds, 0);
}
