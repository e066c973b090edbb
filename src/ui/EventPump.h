#pragma once
// Lets Qt process pending events for a running engine. Engines check in once
// per block, and a block may be 512 bytes: processing events (and painting)
// that often would cost more than the copy itself, so it happens at most once
// per interval unless forced.
#include <chrono>

// 50 ms unless a test asks for every check-in.
std::chrono::milliseconds PumpInterval();
void SetPumpInterval(std::chrono::milliseconds interval);

// Has an interval passed since the last pump?
bool PumpDue();
void PumpEvents(bool force = false);
