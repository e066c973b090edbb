#pragma once
// The estimated time remaining that progress displays show, from the time
// spent so far and the whole percentages done and left.
#include "platform/Translation.h"

#include <string>

// "<unknown>" while nothing is done; else "%1 days, %2 hours", "%1 hours, %2
// minutes", "%1 minutes, %2 seconds" or "%1 seconds", by the largest unit.
std::string TimeEstimateText(double elapsedDays, int donePercent, int leftPercent);

constexpr const char* kUnknownEstimate = TrNoop("<unknown>");
