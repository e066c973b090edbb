/*
 * Throttles Qt event processing by remembering when it last ran and skipping unforced calls made
 * within the interval.
 */
#include "ui/EventPump.h"

#include <QCoreApplication>

namespace {

using TClock = std::chrono::steady_clock;

std::chrono::milliseconds Interval{50};
TClock::time_point LastPump;

} // namespace

std::chrono::milliseconds PumpInterval()
{
    return Interval;
}

void SetPumpInterval(std::chrono::milliseconds interval)
{
    Interval = interval;
}

bool PumpDue()
{
    return TClock::now() - LastPump >= Interval;
}

void PumpEvents(bool force)
{
    if (!force && !PumpDue())
        return;
    // Stamped even when forced, so the next unforced call waits a full interval.
    LastPump = TClock::now();
    QCoreApplication::processEvents();
}
