/*
 * Holds the process's single host pointer; Host() throws std::logic_error until SetHost gives a
 * non-null one.
 */
#include "engine/EngineHost.h"

#include <stdexcept>

namespace {
IEngineHost* CurrentHost = nullptr;
}

IEngineHost& Host()
{
    if (!CurrentHost)
        throw std::logic_error("no engine host set");
    return *CurrentHost;
}

void SetHost(IEngineHost* host)
{
    CurrentHost = host;
}

bool HasHost()
{
    return CurrentHost != nullptr;
}
