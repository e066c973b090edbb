#pragma once
// A stop request that reaches blocking calls. The command line turns Ctrl+C
// into a flag its engines read at their next checkpoint; a call that blocks
// (opening a FIFO nobody writes to, reading a stalled pipe) never gets
// there. Such calls are interrupted by the signal and, when the flag is set,
// give up with EINTR instead of starting again.
#include <csignal>

namespace platform {

// The flag a signal handler sets; nullptr: nothing to watch.
void SetInterruptFlag(const volatile std::sig_atomic_t* flag);
bool InterruptRequested();

} // namespace platform
