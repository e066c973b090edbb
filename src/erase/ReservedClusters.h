#pragma once
// ext4 keeps some clusters back for itself (2 % of them, at most 4096),
// which not even root may fill: deleted data there outlives a free-space
// wipe. Root may lower the number while the file system is mounted; the
// free-space wipe lowers it to 0 for its run and sets it back afterwards.
// The value in force before is first put on the medium in a small file in
// the drive's root, so a run that is killed meanwhile is set right by the
// next one.
#include <cstdint>
#include <string>

class TReservedClustersRelease {
public:
    // Its name in the drive's root, beside the fill folders.
    static constexpr const char* kRecordName = "~ZARidaz.rsv";

    TReservedClustersRelease() = default;
    TReservedClustersRelease(const TReservedClustersRelease&) = delete;
    TReservedClustersRelease& operator=(const TReservedClustersRelease&) = delete;
    ~TReservedClustersRelease() { Restore(); }

    // Lowers the reserve of the ext4 file system whose root is root (a folder
    // ending in "/") to 0. Nothing for other file systems or a reserve of 0.
    // False (errno set) when a reserve stays that could not be lowered.
    bool Lower(const std::string& root);
    // The clusters still kept back: those that could not be released.
    int64_t ClustersKept() const { return FKept; }
    // Sets the reserve back and removes the record; false, errno set.
    bool Restore();

    // A record a killed run left in root: the reserve it names is set back
    // (only root may) and the record removed. True when none is left.
    static bool RestoreLeftover(const std::string& root);

private:
    std::string FRoot;
    int64_t FOriginal = -1; // the value to set back; -1 when nothing was lowered
    int64_t FKept = 0;
};
