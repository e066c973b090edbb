#pragma once
// TKivFileIterator returns the entries of one directory, or of a whole tree
// directory by directory, one name at a time. Each directory is listed when
// the walk reaches it, so renaming or deleting entries already listed (as the
// shredder does) does not disturb the walk.
//
// Every kind of entry counts, hidden ones included; subdirectories only with
// IncludeDirNames. A symbolic link is an entry of its own, whatever it points
// to, and is never followed: callers that open entries must not follow it
// either. The walk itself descends as TKivDirIterator does, so directories
// whose names start with "." are not entered.
#include "erase/KivDirIterator_U.h"

#include <cstdint>
#include <string>
#include <vector>

class TKivFileIterator {
public:
    const std::string& Directory() const { return FDirectory; }
    void SetDirectory(const std::string& directory); // resets the walk
    const std::string& FileMask() const { return FFileMask; }
    // Resets the walk. A mask with a directory part ("/logs/*.log") sets
    // Directory to that part ("/logs/") and the mask to the rest ("*.log").
    void SetFileMask(const std::string& mask);
    // Sorts each directory's names, case-insensitively in the user's
    // collation order. Switching it on mid-walk sorts the names not yet
    // returned; switching it off leaves them as they are.
    bool Sorted() const { return FSorted; }
    void SetSorted(bool sorted);
    bool RecurseSubDirs() const { return FRecurseSubDirs; }
    void SetRecurseSubDirs(bool recurse) { FRecurseSubDirs = recurse; }
    // Returns paths relative to Directory.
    bool OmitStartDirPrefix() const { return FOmitStartDirPrefix; }
    void SetOmitStartDirPrefix(bool omit) { FOmitStartDirPrefix = omit; }
    bool IncludeDirNames() const { return FIncludeDirNames; }
    void SetIncludeDirNames(bool include) { FIncludeDirNames = include; }

    // Starts the walk again and lists the start directory.
    void Reset();
    // The next entry's path; empty when the walk is over (and after that,
    // until the next Reset).
    std::string Next();
    // The number of entries a full walk returns; the walk is reset afterwards.
    int64_t Count();

private:
    void ReadDirectory(const std::string& dir, bool isStart);

    std::string FDirectory = ".";
    std::string FFileMask = "*.*";
    bool FSorted = false;
    bool FRecurseSubDirs = false;
    bool FOmitStartDirPrefix = false;
    bool FIncludeDirNames = false;

    TKivDirIterator FDirs;
    std::string FStartDir;           // as the walk returns it; what OmitStartDirPrefix cuts
    std::string FCurrentDir;         // the directory FNames came from
    std::vector<std::string> FNames; // its entries
    size_t FNextName = 0;
};
