#pragma once
// TKivDirIterator walks the directories of a tree one at a time, each either
// before its subdirectories or after them, so a whole drive can be visited
// without holding its listing. A directory is listed when the walk reaches it.
//
// On Linux a name starting with "." is hidden: such directories and all
// below them are never visited. Symbolic links are never followed into other
// directories, and a directory that cannot be read contributes nothing.
#include <cstdint>
#include <string>
#include <vector>

namespace dir_walk {

// dir + name with one "/" between them; dir is not empty.
std::string JoinPath(const std::string& dir, const std::string& name);
// Drops one trailing "/", except from "/" and from a volume's mount point,
// which keep it as a drive root keeps its backslash: "/d/a/" gives "/d/a",
// "/media/card/" stays.
std::string StripTrailingSeparator(const std::string& path);
// Does a name match a search pattern? "*" matches any run of characters,
// "?" one, ASCII letters match either case, and "*.*" matches every name,
// also one without a dot, as the Windows file search has it.
bool MatchesMask(const std::string& name, const std::string& mask);
bool IsHiddenName(const std::string& name);

} // namespace dir_walk

// One open level of a walk.
struct TKivDirIteratorLevel {
    std::string Path;                 // the directory this level lists
    std::vector<std::string> SubDirs; // its subdirectories, in the order the file system lists them
    int32_t Index = -1;               // the entry being visited; -1 when the level is new
};

class TKivDirIterator {
public:
    const std::string& Directory() const { return FDirectory; }
    void SetDirectory(const std::string& directory); // resets the walk
    const std::string& DirMask() const { return FDirMask; }
    void SetDirMask(const std::string& mask); // resets the walk
    // False: a directory comes before its subdirectories; true: after them.
    bool ReverseFormat() const { return FReverseFormat; }
    void SetReverseFormat(bool reverse) { FReverseFormat = reverse; }
    // Kept as a setting; the walk always returns the start directory.
    bool IncludeStartDir() const { return FIncludeStartDir; }
    void SetIncludeStartDir(bool include) { FIncludeStartDir = include; }

    // Starts the walk again at Directory; an empty Directory gives an empty walk.
    void Reset();
    // The next directory's full path, without a trailing "/" (except for a
    // mount point given with one); empty when the walk is over.
    std::string Next();

private:
    void PushLevel(const std::string& path);

    std::string FDirectory;
    std::string FDirMask = "*.*";
    bool FReverseFormat = false;
    bool FIncludeStartDir = true;
    std::vector<TKivDirIteratorLevel> FLevels; // the last one is the top
};
