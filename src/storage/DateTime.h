#pragma once
// Date-time values: days since 1899-12-30 00:00 local time, the fraction
// being the time of day.

// The current local date and time.
double CurrentDateTime();

// 1970-01-01 00:00, the Unix epoch, as a date-time.
constexpr double kUnixEpochDateTime = 25569.0;
constexpr double kSecondsPerDay = 86400.0;
