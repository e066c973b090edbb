#pragma once
// TShredder, the component that destroys data: its settings, its events and
// the overwrite data it asks for before each pass. The erase dialog owns one
// and sets its settings before every operation.
#include "erase/ShredMethods.h"

#include <cstdint>
#include <functional>
#include <string>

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
};
