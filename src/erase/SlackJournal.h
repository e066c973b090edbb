#pragma once
// The journal of a file slack wipe: before a file is touched, what it was
// (its inode, length, permissions and modification time) and the length the
// wipe gives it while it writes are on the medium in a small file in the
// drive's root. A run that ends leaves all files as they were and removes
// the journal; one that is killed (or loses power) leaves at most the file
// in hand changed, and its record tells the next run how to put it back.
//
// The journal holds two slots, written in turn; a record carries a
// sequence number and a CRC-32, so a slot torn by a power cut is ignored
// and the other one (the file before, already put back) stands.
#include "platform/Fd.h"

#include <cstdint>
#include <ctime>
#include <optional>
#include <string>
#include <sys/types.h>

struct TSlackRecord {
    uint64_t Sequence = 0;
    std::string RelativePath; // below the drive's root
    ino_t Inode = 0;
    int64_t OriginalBytes = 0;
    int64_t GrownBytes = 0;   // the length while the wipe writes
    mode_t Mode = 0;          // permission bits before the wipe
    timespec Modified {};     // modification time before the wipe
    timespec Born {};         // birth time; 0 where the file system keeps none
};

class TSlackJournal {
public:
    // Its name in the drive's root, beside the free-space wipe's fill folders.
    static constexpr const char* kFileName = "~ZARidaz.jnl";

    TSlackJournal() = default;

    // Creates the journal in root (a folder ending in "/") and puts it on the
    // medium, name included. Fails (errno set) where one exists already, or
    // where it would not be on device.
    static std::optional<TSlackJournal> Create(const std::string& root, std::optional<dev_t> device);

    // Records the file about to be touched and returns once the record is on
    // the medium; false (errno set) when it is not: the file must then be
    // left alone. Sequence is set here.
    bool Record(TSlackRecord record);
    // The journal file itself, which the walk passes over.
    ino_t Inode() const { return FInode; }
    // Removes the journal once every file is as it was; false, errno set.
    bool Remove();

    // What a journal left in root says: nothing when there is none; a
    // journal that holds no whole record (torn before its first record was
    // complete) reads as present without a record.
    struct TFound {
        bool Present = false;
        int Error = 0; // it could not be read
        std::optional<TSlackRecord> Newest;
    };
    static TFound Read(const std::string& root);
    // Removes a journal found in root (and puts the removal on the medium).
    static bool Discard(const std::string& root);

private:
    platform::TFd FFd;
    ino_t FInode = 0;
    uint64_t FSequence = 0;
    std::string FRoot;
};

// The record as it is stored, and back; nullopt for a torn or foreign slot.
std::string EncodeSlackRecord(const TSlackRecord& record);
std::optional<TSlackRecord> DecodeSlackRecord(const std::string& slot);
