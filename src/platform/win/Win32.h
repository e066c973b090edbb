#pragma once
// The Windows API with the least of its macros: no min and max, and the
// rarely used parts left out.
#ifndef NOMINMAX
#define NOMINMAX
#endif
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
#include <winioctl.h>

#include <string>

namespace platform::win {

// UTF-8 paths of the program as the wide text the W calls take, and back.
std::wstring Wide(const std::string& text);
std::string Narrow(const std::wstring& text);

// The errno value closest to a Windows error code, so callers tell "busy"
// from "missing" as on Linux.
int ErrnoOf(DWORD error);

} // namespace platform::win
