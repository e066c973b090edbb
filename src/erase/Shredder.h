#pragma once
// TShredder, the component that destroys data: its settings, its events, the
// overwrite data it asks for before each pass, and its operations: a whole
// drive or a file overwritten in place pass by pass, files and directory
// trees destroyed so that neither name, length nor times survive, a drive's
// free space and the slack after its files overwritten. The erase dialog owns
// one and sets its settings before every operation.
//
// Operations run on the calling thread and reach the user only through the
// engine host: their own progress windows (whose Cancel they poll once per
// block), messages, the busy cursor and the report of files not wiped.
#include "engine/EngineHost.h"
#include "erase/ShredMethods.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

class TShredder;

// Supplies the data of a pass instead of the built-in methods. generatedOK
// is true on entry; the handler fills all bytesRequired bytes of outputBlock
// without changing its length, or sets generatedOK to false.
using TGenerateOverwriteDataEvent = std::function<void(TShredder& sender, int32_t passNumber, uint32_t bytesRequired,
                                                       bool& generatedOK, TShredBlock& outputBlock)>;
// Told at the start of every pass over an item.
using TNotifyStartingFileOverwritePass =
    std::function<void(TShredder& sender, const std::string& itemName, int32_t passNumber, int32_t totalPasses)>;
// Polled for a cancel request. userCancelled is the operation's own flag:
// false when it starts, and what a handler stores is what the next poll sees.
using TCheckForUserCancel = std::function<void(TShredder& sender, bool& userCancelled)>;

// The result of every shredder operation.
enum TShredOutcome : uint8_t {
    soSuccess = 1,     // every pass written, or the item destroyed
    soCancelled = 254, // cancelled by the user, or stopped by an error while writing
    soFailed = 255,    // not opened or sized, a write failed, or no overwrite data
};

// The zero block written while the free-space fill files are created.
using TShredFreeSpaceBlock = TShredBlock;
struct TShredFreeSpaceBlockObj {
    TShredFreeSpaceBlock Data;
};

// The stamp of destroyed files: 1 January 1980, 00:00:00 local time.
constexpr uint32_t kDestroyedFileDateTime = 0x00210000;

class TShredder {
public:
    TShredder() = default;
    TShredder(const TShredder&) = delete;
    TShredder& operator=(const TShredder&) = delete;

    // Settings. Those marked "not read" are kept for configuration only.
    bool FileDirUseInt = true;            // not read
    bool FreeUseInt = true;               // free space by the shredder itself; false: ExtFreeSpaceExe
    std::string ExtFileExe;               // not read
    std::string ExtDirExe;                // not read
    std::string ExtFreeSpaceExe;          // command line of an outside free-space shredder
    bool ExtShredFilesThenDir = false;    // not read
    uint64_t IntSegmentOffset = 0;        // first byte of a segment overwrite
    uint64_t IntSegmentLength = 1048576;  // bytes of a segment overwrite
    TShredMethod IntMethod = smPseudorandom;
    int32_t IntPasses = 1;                // passes of the methods without a fixed count
    TGenerateOverwriteDataEvent OnOverwriteDataReq;
    TNotifyStartingFileOverwritePass OnStartingFileOverwritePass;
    TCheckForUserCancel OnCheckForUserCancel;
    int32_t IntFreeSpcFileSize = 52428800;          // bytes of a free-space fill file
    bool IntFreeSpcSmartFileSize = true;            // derive the fill-file size from the free space
    int32_t IntFreeSpcFileCreationBlkSize = 1048576; // bytes per write while creating fill files
    int32_t IntFileBufferSize = 1048576;            // bytes of the overwrite block and of each write

    // The method's fixed pass count, or IntPasses for a method without one.
    // Zero or less means no pass is made.
    int32_t TotalPasses() const;

    // Fills the block with the data of a pass (1-based): from OnOverwriteDataReq
    // when assigned (the method is then not consulted), else from IntMethod.
    // False when no data could be produced; the caller then fails.
    bool GenerateOverwriteData(int32_t passNumber, TShredBlock& block);

    // Does the text contain "\\.\" (a Device path)?
    static bool IsRawDevicePath(const std::string& path);
    // The X of "\\.\X:": the fifth character of a Device path, else NUL.
    static char DeviceDriveLetter(const std::string& path);
    // Bytes per cluster of the file system holding the path; 1 for Device
    // paths, devices and paths on no mounted file system.
    static int64_t GetClusterSize(const std::string& path);

    // Overwrites a Device path or a file in place with every pass of the
    // method: a Device path for exactly its partition length (its file
    // systems unmounted and the device held exclusively), a file up to the
    // end of its last cluster. Each write is on the medium when it returns
    // and the medium's cache is flushed after every pass (with an outer
    // operation, after every pass but the last: the outer operation flushes
    // once when all its items are written). With segmentOnly only
    // IntSegmentLength bytes from IntSegmentOffset are written. silent: the
    // progress window is not shown. outer: the visible window of a larger
    // operation, whose Cancel also stops this one. leaveItem false: the item
    // is destroyed afterwards, whatever happened. A symbolic link is never
    // written through.
    TShredOutcome OverwriteItem(const std::string& path, bool segmentOnly, bool silent, IProgressWindow* outer,
                                bool leaveItem);
    // OverwriteItem of a Device path, kept; soFailed for any other path.
    TShredOutcome DestroyDevice(const std::string& path, bool segmentOnly, bool silent);
    // Renames a file or directory at random, truncates every file, stamps it
    // kDestroyedFileDateTime and deletes it, bottom-up through a directory
    // tree; a symbolic link is deleted, never followed. soSuccess or
    // soFailed (the first entry that cannot be destroyed stops its
    // directory); never raises.
    TShredOutcome DestroyFileOrDir(const std::string& path);
    // name with every character but its last dot replaced by a random
    // capital; empty when five such names in a row already exist in dir
    // (empty or ending in "/").
    std::string RandomizeFilename(const std::string& dir, const std::string& name);

    // Overwrites the free space of a drive through fill files in a directory
    // of its own in the drive's root, each overwritten with every pass as
    // soon as it exists, then destroyed. Fill directories an interrupted
    // earlier run left in the root are destroyed first. soFailed at once for
    // a drive without a root (not mounted, or only read-only). silent: no
    // progress window and no busy cursor.
    TShredOutcome DestroyFreeSpace(char letter, bool silent);
    // Creates (or empties) an ordinary file and makes it size bytes long,
    // block by block: reserved where the file system can, else written with
    // the block's zeros; stops early when the drive is full. soFailed only
    // when the file cannot be created. *written receives the bytes it got.
    // Raises the cancel of the dialog or OnCheckForUserCancel.
    TShredOutcome CreateFillFile(const std::string& path, const TShredFreeSpaceBlockObj& block, int64_t size,
                                 IProgressWindow* dialog, int64_t* written = nullptr);
    // directory + "/~VOVazo." + number.
    static std::string FillFileName(const std::string& directory, int64_t number);

    // Overwrites the slack after every file of a drive (files in hidden
    // folders are not visited) and gives each file back its length, its
    // exact modification time and its permissions. Files whose slack could
    // not be overwritten are listed in the report window unless silent.
    // soSuccess or soCancelled; soFailed at once for a drive without a root.
    TShredOutcome DestroyFileSlack(char letter, bool silent);
    // The walk of DestroyFileSlack below root, one checkpoint per file;
    // notWiped receives the files to report. Files of other file systems
    // mounted below root are passed over.
    TShredOutcome WipeSlackOfFiles(const std::string& root, IProgressWindow& dialog,
                                   std::vector<std::string>& notWiped);
    // Overwrites one file's slack. False when the file is to be reported
    // (its attributes unreadable, a pass failed, or its length could not be
    // restored); true also when it is passed over (not an ordinary file, its
    // permissions cannot be changed, or it is locked by another process).
    bool WipeFileSlack(const std::string& path);
    // The number of files below dir (hidden folders left out).
    static int64_t CountFiles(const std::string& dir);

private:
    bool WipeFileSlackOn(const std::string& path, std::optional<dev_t> volume);
    void PollUserCancel(bool& userCancelled);
    void RunFillFiles(const std::string& root, const std::string& directory, IProgressWindow& dialog,
                      bool& failed);
    void DestroyLeftoverFillDirectories(const std::string& root);
};
