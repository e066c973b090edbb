#pragma once
// Date-time values: days since 1899-12-30 00:00 local time, the fraction
// being the time of day.

// The current local date and time.
double CurrentDateTime();
