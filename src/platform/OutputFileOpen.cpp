#include "platform/FileSystem.h"
#include "platform/OSError.h"
#include "platform/OutputFile.h"
#include "platform/Translation.h"

#include <cerrno>
#include <cstring>

// Opening an output file, the same on every system once each has said what
// the path may not be (OutputFileRefusal).
namespace platform {

TFile OpenOutputFile(const std::string& path, bool empty)
{
    if (const auto refusal = OutputFileRefusal(path))
        throw EOutputFileError(EINVAL, *refusal);
    try {
        return OpenOrdinaryFile(path, TAccess::acWrite, shRead,
                                empty ? TDisposition::dpCreateAlways : TDisposition::dpOpenAlways);
    } catch (const EOSError& error) {
        // Something else took the name since the check.
        if (error.ErrorCode() == ELOOP)
            throw EOutputFileError(ELOOP, Tr("it is a symbolic link"));
        if (error.ErrorCode() == EINVAL)
            throw EOutputFileError(EINVAL, Tr("it is not a regular file"));
        throw EOutputFileError(error.ErrorCode(), std::strerror(error.ErrorCode()));
    }
}

} // namespace platform
