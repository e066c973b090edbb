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
#include "platform/Translation.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

class TShredder;
class TSlackJournal;
class TRunContext;
namespace platform {
class TFile;
class TPrivateMount;
}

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
    soCancelled = 254, // cancelled by the user
    soFailed = 255,    // not opened or sized, a write or any other step failed, or no overwrite data
};

// Why an operation did not complete, for its closing message: the kind of
// cause (which hint fits it), the cause in the system's words, and the
// counts the hint gives. The first cause met is kept; the counts add up.
enum TShredCause : uint8_t {
    scNone,
    scBusy,         // the drive, or a file, is held by another program
    scIoError,      // the drive reported an error
    scDriveRemoved, // the drive went away
    scNoSpace,      // the drive is full
    scNoRights,     // this user may not write there
    scNoFileSystem, // no file system to work in
    scNotMounted,   // formatted, but not mounted, and this user may not mount it
    scReadOnly,     // mounted read-only
    scCovered,      // another file system is mounted over the drive's folder
    scOther,
    scVerifyFailed, // a pass read back otherwise than written, or could not be read back
};

struct TShredFailure {
    TShredCause Cause = scNone;
    std::string Detail;          // "PATH: REASON"; empty when there is none
    int ErrorCode = 0;           // errno of the cause; 0 when it has none
    std::string Path;            // where the cause struck
    int64_t FilesNotWiped = 0;   // files whose slack was not overwritten
    int64_t FilesNotPutBack = 0; // files an interrupted run changed that could not be put back
    int64_t BytesOutOfReach = 0; // free space no fill file could reach
    bool ReservedForRoot = false; // ... kept for root, which this user is not (else kept by the file system)
    // A whole drive read back after a pass: the first byte that differed or
    // could not be read (-1: none), and the blocks of BlockBytes holding one.
    int64_t VerifyFailedAtByte = -1;
    int64_t BadBlocks = 0;
    int64_t BlocksVerified = 0;
    int64_t BlockBytes = 0;
};

// Which passes over a whole drive are read back from the medium afterwards.
enum TShredVerify : uint8_t { svOff, svLastPass, svEveryPass };

// What releasing blocks after an operation did (a whole drive's discard,
// the trim of a file system after its free space was overwritten).
enum TShredRelease : uint8_t {
    rlNotAsked,
    rlDiscarded,       // the drive took the discard
    rlDiscardedZeroed, // ... and zeroes what it releases, so it reads as zeros
    rlNoDiscard,       // the drive has no discard
    rlDiscardFailed,
    rlTrimmed,
    rlNoTrim, // the file system, or its drive, has no trim
    rlTrimFailed,
};

// The folder a file-level operation works in.
struct TShredRoot {
    std::string Path;                // ends in "/"
    std::optional<dev_t> Device;     // the drive's file system; nullopt for a mount= folder taken as given
    // Mounted by this operation, for it alone; unmounted when the root goes.
    std::shared_ptr<platform::TPrivateMount> Mount;
};

// The zero block written while the free-space fill files are created.
using TShredFreeSpaceBlock = TShredBlock;
struct TShredFreeSpaceBlockObj {
    TShredFreeSpaceBlock Data;
};

// The titles of the report window's lists.
constexpr const char* kNotWipedTitle = TrNoop("The following files could not have their slack space shredded:");
constexpr const char* kNotPutBackTitle =
    TrNoop("The following files, in hand when an earlier erase was interrupted, have changed since and were left as "
           "they are:");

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
    // A whole drive (DestroyDevice) read back from the medium after its last
    // pass, or after every pass, and compared with what the pass wrote.
    TShredVerify IntVerify = svOff;
    // A whole drive's blocks released after its passes (and the read-back).
    bool IntDiscard = false;
    // The free blocks of the drive's file system released after its free
    // space was overwritten.
    bool IntTrimFreeSpace = false;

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
    // written through. An error is a failure (its cause noted), never a
    // cancel. A Device path is read back after the passes IntVerify names
    // (a byte that differs or cannot be read fails it, VerifyFailedAtByte
    // and BadBlocks noted) and, once all went well, its blocks released
    // where IntDiscard asks (LastRelease).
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
    // soon as it exists, then destroyed. What an interrupted earlier run left
    // (fill directories, a lowered reserve, files of a slack wipe) is put
    // right first. Run as root, the clusters ext4 keeps back for itself are
    // released for the run (and a drive that is not mounted is mounted for
    // it); free space the fill cannot reach makes it soFailed. soFailed at
    // once for a drive without a root. silent: no progress window, no busy
    // cursor and no report.
    TShredOutcome DestroyFreeSpace(char letter, bool silent);
    // Creates (or empties) an ordinary file and makes it size bytes long,
    // block by block: reserved where the file system can, else written with
    // the block's zeros; stops early when the drive is full. soFailed when
    // the file cannot be created or a write fails otherwise than for a full
    // drive. *written receives the bytes it got. Raises the cancel of the
    // dialog or OnCheckForUserCancel.
    TShredOutcome CreateFillFile(const std::string& path, const TShredFreeSpaceBlockObj& block, int64_t size,
                                 IProgressWindow* dialog, int64_t* written = nullptr);
    // directory + "/~VOVazo." + number.
    static std::string FillFileName(const std::string& directory, int64_t number);

    // Overwrites the slack after every file of a drive (files in hidden
    // folders are not visited) and gives each file back its length, its
    // exact modification time and its permissions. A file is written only
    // under a write lease (no other program has it open; one that opens it
    // meanwhile waits until the file is as it was), and only once a journal
    // in the drive's root records how to put it back, which the next
    // operation on the drive (or RepairDrive) does after a kill. Files whose
    // slack was not overwritten are listed in the report window unless
    // silent, and make the result soFailed. soFailed at once for a drive
    // without a root.
    TShredOutcome DestroyFileSlack(char letter, bool silent);
    // The walk of DestroyFileSlack below root, one checkpoint per file;
    // notWiped receives the files to report. Files of other file systems
    // mounted below root are passed over. soFailed when the journal cannot
    // be written or a file cannot be cut back: the walk stops there.
    TShredOutcome WipeSlackOfFiles(const std::string& root, IProgressWindow& dialog,
                                   std::vector<std::string>& notWiped);
    // Overwrites one file's slack. False when the file is to be reported:
    // it cannot be read, opened or leased (another program has it open), a
    // pass failed, or it could not be given back its length, time and
    // permissions. True when there was nothing to write, or it is no file of
    // this drive (links, pipes, devices). Outside DestroyFileSlack no journal
    // covers it.
    bool WipeFileSlack(const std::string& path);
    // The number of files below dir (hidden folders left out).
    static int64_t CountFiles(const std::string& dir);

    // Puts right what an interrupted erase left on a drive: every file the
    // slack wipe had in hand gets its length, time and permissions back (only
    // when it still is the same file, grown by exactly what the wipe added;
    // others are listed, never cut), the reserve ext4 keeps is set back, and
    // fill directories are destroyed. soSuccess when nothing was left or all
    // was put back.
    TShredOutcome RepairDrive(char letter, bool silent);

    // Why the last operation did not complete.
    const TShredFailure& LastFailure() const { return FFailure; }
    // What the last DestroyDevice or DestroyFreeSpace released afterwards,
    // and the system's reason where it could not ("PATH: REASON").
    TShredRelease LastRelease() const { return FRelease; }
    const std::string& LastReleaseDetail() const { return FReleaseDetail; }

private:
    enum class TSlackResult { srWiped, srNotWiped, srStop };
    // One file of the walk; srStop when the walk must end there (the
    // journal could not be written, or a file could not be put back).
    TSlackResult WipeOneFile(const std::string& path);
    void PollUserCancel(bool& userCancelled);
    void RunFillFiles(const std::string& root, const std::string& directory, IProgressWindow& dialog,
                      bool& failed);
    void DestroyLeftoverFillDirectories(const std::string& root);
    // Finds the drive's root, mounting the drive for the operation where
    // root may and it is formatted but not mounted; false (the cause noted)
    // when there is none.
    bool OpenDriveRoot(char drive, TShredRoot& root);
    // Puts right what an interrupted run left below root; false (the cause
    // noted) when a file of the journal could not be put back, which then
    // stays for a later repair. notPutBack: files that changed since.
    bool PutBackInterruptedRuns(const TShredRoot& root, std::vector<std::string>& notPutBack);
    // How every file-level operation starts: a fresh failure, the drive's
    // root, and what an interrupted run left there put right (the files
    // that changed since counted, and listed unless silent). False when the
    // operation must not go on.
    bool PrepareDriveRoot(char drive, bool silent, TShredRoot& root);
    // The first cause of this operation; the rest are not kept.
    void NoteFailure(TShredCause cause, const std::string& path, int errorCode);
    void NoteFailure(TShredCause cause, const std::string& detail);
    void ResetFailure() { FFailure = {}; }
    void ResetRelease()
    {
        FRelease = rlNotAsked;
        FReleaseDetail.clear();
    }
    // Opens the item of OverwriteItem and runs every pass over it (and its
    // read-back); withinLarger: one item of a larger operation, whose last
    // flush is that operation's. Raises EShredCancelled for a stop.
    TShredOutcome OverwritePasses(const std::string& path, bool segmentOnly, bool withinLarger,
                                  IProgressWindow& progress, TRunContext& run);
    // Writes one pass's data over bytes of item from startBytes, flushed
    // where asked; false (the cause noted) when it could not.
    bool WritePass(platform::TFile& item, TShredBlock& block, int32_t pass, int64_t startBytes, int64_t bytes,
                   bool flush, TRunContext& run);
    // A write, flush or close of item that failed, as this operation's cause.
    void NoteWriteError(const platform::TFile& item, int errorCode);
    // Reads the pass just written back (IntVerify), noting the failure;
    // false when it did not read back as written.
    bool VerifyPass(platform::TFile& item, const TShredBlock& block, int64_t startBytes, int64_t bytes,
                    TRunContext& run);

    TShredFailure FFailure;
    TShredRelease FRelease = rlNotAsked;
    std::string FReleaseDetail;
    // While DestroyFileSlack walks: its journal, the drive's root and file system.
    TSlackJournal* FJournal = nullptr;
    std::string FSlackRoot;
    std::optional<dev_t> FSlackVolume;
};

// The cause a failed system call stands for.
TShredCause CauseOfError(int errorCode);
