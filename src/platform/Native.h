#pragma once
// The few system calls the layers above make whose meaning differs between
// Linux (Native.cpp) and Windows (win/NativeWin.cpp).
#include "platform/File.h"

#include <cstdint>
#include <ctime>
#include <optional>
#include <string>
#include <vector>

namespace platform {

// Does the path name a volume (a block device; on Windows \\.\X:)?
bool IsVolumePath(const std::string& path);
// May this process read (and, when write is set, write) the path now?
bool MayAccessPath(const std::string& path, bool write);
// Runs this process with administrator rights (root; an elevated token)?
bool RunsAsAdministrator();

// Sets every time of the open file the system lets a program set to the
// instant: access and modification on Linux, creation too on Windows.
// 0, or the error.
int SetFileTimesTo(const TFile& file, time_t instant);
// Local time's offset from UTC at the instant, in seconds.
int64_t LocalTimeOffset(time_t instant);

// Makes a range of an open file or device read as zeros without writing
// them (a hole, or the device's own zeroing); false where it cannot.
bool ZeroRangeOf(TFile& file, int64_t offset, int64_t length);
// The data ranges of an ordinary file with holes, in order, up to size;
// nullopt when it has no holes or the file system does not tell.
struct TDataRange {
    int64_t Offset;
    int64_t Length;
};
std::optional<std::vector<TDataRange>> DataRangesOf(TFile& file, int64_t size);

// Tells a device to release a range of its blocks (a discard): 0, or the
// error (EOPNOTSUPP, ENOTTY or ENOSYS where there is no discard). *zeroed:
// the range is known to read as zeros afterwards.
int DiscardRange(const TFile& device, int64_t offset, int64_t length, bool* zeroed);
// Releases the free blocks of the file system holding the folder (a trim):
// 0, or the error as for DiscardRange.
int TrimFreeBlocksOf(const std::string& folder);

// Is the open volume's file system mounted with writes allowed, so that
// what it holds may change while it is read? false for anything else.
bool IsMountedForWriting(const TFile& volume);
// Unmounts the file systems of the open volume. Throws EOSError.
void UnmountVolume(const TFile& volume);

// What tells the medium behind an open volume from another: another card
// put in the same reader gives another text, and so does a pulled one.
// A file or virtual volume: its file and size. "unknown" when not told.
std::string MediumIdentity(const TFile& device);

// The program's arguments as UTF-8 text, as every path in the program is:
// Windows hands main() its arguments in the system's code page, which
// cannot hold every name; its wide command line holds them all.
std::vector<std::string> ProgramArguments(int argc, char** argv);
// An environment variable's value as UTF-8 text; nullopt when it is unset.
std::optional<std::string> EnvironmentValue(const char* name);

// The columns of the terminal the descriptor writes to; 0 when it is none
// or does not tell.
int TerminalColumns(int fd);
// Calls handler (which may only set a flag, or end the process) when the
// user asks the program to stop: Ctrl+C or a request to end. A call blocked
// in the system then returns rather than starting again.
void InstallStopHandler(void (*handler)(int signal));

// The processors this process may run on.
unsigned UsableCores();

// Short (8.3) and long forms of an existing path, and the long name of its
// last part; empty when the path does not exist. On Linux every name is its
// own short and long form.
std::string ShortPathName(const std::string& path);
std::string LongPathName(const std::string& path);
std::string LongNameOf(const std::string& path);

} // namespace platform
