#pragma once
// The undo file of a capacity probe that keeps the card's data: every block
// the probe is about to overwrite is read first and appended here, and the
// file is on the system's disk before the card is written. A probe that ends
// (done, cancelled or failed) writes the blocks back and removes the file; one
// that is killed leaves it, and the next probe of the same card writes them
// back first (see ProbeRestore.h).
//
// The file lives in $XDG_STATE_HOME/drivewright/ (~/.local/state/drivewright/
// by default), named after the card's identity. It holds a header (the run's
// salt, block size, the card's claimed size and identity), then entries, each
// with its own checksum, so an entry torn by a power cut ends the file there:
// - saved blocks: where they were and what they held;
// - restoring: the records from one index on are written back, those in a
//   range below it are being written now.
#include "platform/Fd.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

struct TProbeUndoHeader {
    uint64_t Salt = 0;
    uint32_t BlockBytes = 0;
    int64_t ClaimedBytes = 0;
    std::string Identity;
};

// Saved blocks: BlockCount blocks from FirstBlock on, as they were.
struct TProbeUndoRecord {
    int64_t FirstBlock = 0;
    uint32_t BlockCount = 0;
    int64_t DataOffset = 0; // where their bytes are in the file
};

// Where a write-back stood: records from DoneFrom on are back on the card,
// those in [InFlightFrom, DoneFrom) were being written.
struct TProbeRestoreMark {
    size_t InFlightFrom = 0;
    size_t DoneFrom = 0;
};

class TProbeUndoFile {
public:
    TProbeUndoFile() = default;
    TProbeUndoFile(TProbeUndoFile&&) noexcept = default;
    TProbeUndoFile& operator=(TProbeUndoFile&&) noexcept = default;

    // The folder of undo files: $XDG_STATE_HOME/drivewright when that is an
    // absolute path, else $HOME/.local/state/drivewright; nullopt when
    // neither variable says where.
    static std::optional<std::string> Folder();
    // The file name for a card's identity: readable, and unique to it.
    static std::string FileName(const std::string& identity);

    // Creates the file (and its folder, private to the user) with the header
    // on disk, name included. Raises EKivError naming the file and the
    // reason; one that exists already is never replaced.
    static TProbeUndoFile Create(const std::string& path, const TProbeUndoHeader& header);
    // Opens what a run left, to finish its write-back. nullopt when there is
    // no file; raises EKivError when it cannot be read or its header is not
    // whole (such a file is set aside by the caller, never written over).
    static std::optional<TProbeUndoFile> Open(const std::string& path);

    const std::string& Path() const { return FPath; }
    const TProbeUndoHeader& Header() const { return FHeader; }
    const std::vector<TProbeUndoRecord>& Records() const { return FRecords; }
    // The last write-back mark; nullopt when no write-back began.
    const std::optional<TProbeRestoreMark>& Mark() const { return FMark; }

    // Appends blocks as they were; on disk only after Commit.
    void Append(int64_t firstBlock, uint32_t blockCount, std::span<const uint8_t> data);
    // Returns once everything appended is on disk.
    void Commit();
    // Records that records [inFlightFrom, doneFrom) are being written back
    // and all from doneFrom on are back; on disk when it returns.
    void MarkRestoring(size_t inFlightFrom, size_t doneFrom);
    // The saved bytes of record i (from memory while they fit, else the file).
    std::vector<uint8_t> Data(size_t i) const;
    // Removes the file once every block is back; its folder entry is gone
    // from the disk when it returns.
    void Remove();
    // Moves the file aside (name + ".kept-" + time) and returns the new
    // path: its blocks are not to be written back, but nothing is thrown away.
    std::string SetAside();

private:
    void WriteAll(std::span<const uint8_t> bytes);
    [[noreturn]] void Fail(int error) const;

    std::string FPath;
    platform::TFd FFd;
    TProbeUndoHeader FHeader;
    std::vector<TProbeUndoRecord> FRecords;
    std::vector<std::vector<uint8_t>> FMemory; // per record; empty once the budget is spent
    size_t FMemoryBytes = 0;
    std::optional<TProbeRestoreMark> FMark;
    int64_t FEnd = 0; // where the next entry goes
};
