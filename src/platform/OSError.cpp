/*
 * Builds the message from what, the quoted path when one is given, and strerror's text for the
 * code.
 */
#include "platform/OSError.h"

#include <cstring>

namespace platform {

EOSError::EOSError(int errorCode, const std::string& what, const std::string& path)
    : std::runtime_error(what + (path.empty() ? "" : " '" + path + "'") + ": " + std::strerror(errorCode)),
      FErrorCode(errorCode), FPath(path)
{
}

} // namespace platform
