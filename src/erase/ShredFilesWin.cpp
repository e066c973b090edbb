// The file-level operations on Windows: not built there. They walk and
// change a mounted file system through Linux's calls (leases, fill files
// kept from the reserve, the journal that puts files back after a kill);
// Windows would need its own. A whole drive is overwritten as on Linux.
#include "erase/Shredder.h"

namespace {

constexpr const char* kNotOnWindows =
    "erasing unused storage, file slack, files and folders is not available on Windows; "
    "erase the entire drive instead";

} // namespace

TShredOutcome TShredder::DestroyFreeSpace(char letter, bool)
{
    ResetFailure();
    NoteFailure(scOther, std::string(1, letter) + ": " + kNotOnWindows);
    return soFailed;
}

TShredOutcome TShredder::DestroyFileSlack(char letter, bool)
{
    ResetFailure();
    NoteFailure(scOther, std::string(1, letter) + ": " + kNotOnWindows);
    return soFailed;
}

TShredOutcome TShredder::DestroyFileOrDir(const std::string& path)
{
    NoteFailure(scOther, path + ": " + kNotOnWindows);
    return soFailed;
}

// Nothing can be left by an interrupted file-level run that never ran here.
TShredOutcome TShredder::RepairDrive(char, bool)
{
    ResetFailure();
    return soSuccess;
}
