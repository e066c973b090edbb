/*
 * Turns the shredder's settings into a pass count and pass data, maps system error numbers to the
 * causes shown to the user, and records the first failure of an operation. GenerateOverwriteData
 * is where a handler's block replaces the method's data. Both NoteFailure overloads share
 * FFailure, and once its cause is set, later calls leave it alone until it is reset.
 */
#include "erase/Shredder.h"

#include "platform/Native.h"
#include "storage/KivError.h"

#include <cerrno>

int32_t TShredder::TotalPasses() const
{
    // Gutmann gives 35 whatever IntPasses is; Zeros with IntPasses 2 gives 2.
    return FixedPassCount(IntMethod).value_or(IntPasses);
}

bool TShredder::GenerateOverwriteData(int32_t passNumber, TShredBlock& block)
{
    bool generatedOK = true;
    if (!OnOverwriteDataReq)
        return FillPassData(IntMethod, passNumber, block);
    const size_t length = block.size();
    OnOverwriteDataReq(*this, passNumber, static_cast<uint32_t>(length), generatedOK, block);
    // The caller writes the length it asked for; a block the handler shortened
    // or grew would write bytes nobody generated.
    return generatedOK && block.size() == length;
}

TShredCause CauseOfError(int errorCode)
{
    switch (errorCode) {
    case EBUSY:
    case ETXTBSY:
    case EAGAIN:
        return scBusy;
    case EIO:
        return scIoError;
    case ENODEV:
    case ENXIO:
    case ENOMEDIUM:
        return scDriveRemoved;
    case ENOSPC:
    case EDQUOT:
        return scNoSpace;
    case EACCES:
    case EPERM:
        // Root is refused only for other reasons (an immutable file).
        return platform::RunsAsAdministrator() ? scOther : scNoRights;
    case EROFS:
        return scReadOnly;
    default:
        return scOther;
    }
}

void TShredder::NoteFailure(TShredCause cause, const std::string& path, int errorCode)
{
    // The error code and path are stored only alongside the first cause, so they never belong to a
    // later cause than the one kept.
    if (FFailure.Cause != scNone)
        return;
    NoteFailure(cause, errorCode != 0 ? SystemErrorDetail(path, errorCode) : path);
    FFailure.ErrorCode = errorCode;
    FFailure.Path = path;
}

void TShredder::NoteFailure(TShredCause cause, const std::string& detail)
{
    if (FFailure.Cause != scNone)
        return;
    FFailure.Cause = cause;
    FFailure.Detail = detail;
}
