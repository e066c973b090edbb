#include "storage/KivError.h"

#include <cstring>

std::string SystemErrorDetail(const std::string& path, int errorCode)
{
    return path + ": " + std::strerror(errorCode);
}
