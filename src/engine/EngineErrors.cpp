/*
 * Defines the engines' message texts, marked with TrNoop, and the helpers that map a failed open,
 * a transfer's ending or a finish step onto one EKivError with the path and reason as its detail.
 */
#include "engine/EngineErrors.h"

#include "engine/FileEndpoints.h"
#include "engine/TransferLoop.h"
#include "platform/OSError.h"
#include "platform/Translation.h"
#include "storage/KivError.h"

#include <cerrno>

const char* const kMsgCantOpenSource = TrNoop("Can't open source");
const char* const kMsgCantOpenDestination = TrNoop("Can't open destination");
const char* const kMsgUnableToWrite = TrNoop("Unable to write data to output");
const char* const kMsgUnableToRead = TrNoop("Unable to read data from input");
const char* const kMsgUserCancelled = TrNoop("User cancelled operation.");
const char* const kMsgBufferSize = TrNoop("The buffer size must be between 1 byte and 1 GiB.");

using platform::TAccess;
using platform::TDisposition;
using platform::TFile;

size_t CheckedBlockBytes(int64_t BlockSize)
{
    // For example 0 and 2^30 + 1 raise the buffer size message, while 1 and 2^30 (kMaxBlockBytes)
    // pass.
    if (BlockSize < 1 || BlockSize > kMaxBlockBytes)
        throw EKivError(kMsgBufferSize);
    return static_cast<size_t>(BlockSize);
}

TFile OpenOrRaise(const Location& location, TAccess access, unsigned share, TDisposition disposition,
                  const char* message, unsigned flags)
{
    try {
        return TFile::Open(location, access, share, disposition, flags);
    } catch (const platform::EOSError& error) {
        // An open that blocked (a FIFO nobody writes to) ended by the user's Ctrl+C.
        if (error.ErrorCode() == EINTR)
            throw EKivError(kMsgUserCancelled);
        // An OS error keeps its code so the detail gives the system's reason; any other
        // exception's text is appended to the path.
        throw EKivError::System(message, location, error.ErrorCode());
    } catch (const std::exception& error) {
        throw EKivError(message, location + ": " + error.what());
    }
}

void RaiseIoError(const char* message, const TFile& file, int errorCode)
{
    // A signal that asked us to stop ends a blocked transfer: that is a cancel.
    if (errorCode == EINTR)
        throw EKivError(kMsgUserCancelled);
    // A device that went away is raised in its own form, so the user learns the drive was removed
    // rather than just an error code.
    if (file.DeviceGone(errorCode))
        throw EKivError::DriveRemoved(message, file.Path(), errorCode);
    throw EKivError::System(message, file.Path(), errorCode);
}

void RaiseCopyEnding(const TTransferResult& result, const TFile& source, const TFile& destination)
{
    switch (result.End) {
    case TTransferEnd::teEndOfData:
    case TTransferEnd::teLimit:
        return;
    case TTransferEnd::teCancelled:
        throw EKivError(kMsgUserCancelled);
    case TTransferEnd::teSourceFailed:
        // RaiseIoError never returns, so a read fault never reaches the write error below.
        RaiseIoError(kMsgUnableToRead, source, result.Error);
    case TTransferEnd::teTargetRefused:
    case TTransferEnd::teDifference:
        break;
    }
    // A refused write and a difference both end here; an error of 0 is taken as no room (ENOSPC).
    RaiseIoError(kMsgUnableToWrite, destination, result.Error != 0 ? result.Error : ENOSPC);
}

void RaiseUnlessFinished(const TStep& finished, const TFile& destination)
{
    if (finished.Stop == TStepStop::ssNone)
        return;
    // A flush that failed left the file open: it can still tell a pulled card.
    if (destination.IsOpen())
        RaiseIoError(kMsgUnableToWrite, destination, finished.Error);
    // A handle no longer open cannot be asked whether its device went away, so the plain system
    // error is raised.
    throw EKivError::System(kMsgUnableToWrite, destination.Path(), finished.Error);
}

void FinishDestination(TFile& destination)
{
    RaiseUnlessFinished(FinishFile(destination), destination);
}
