/*
 * Keeps a pointer to the signal handler's flag for InterruptRequested to read; a null pointer
 * means no stop is ever reported.
 */
#include "platform/Interrupt.h"

namespace platform {

namespace {
const volatile std::sig_atomic_t* Flag = nullptr;
}

void SetInterruptFlag(const volatile std::sig_atomic_t* flag)
{
    Flag = flag;
}

bool InterruptRequested()
{
    return Flag && *Flag != 0;
}

} // namespace platform
