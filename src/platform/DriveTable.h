#pragma once
// The drive table gives the Linux volumes the drive letters the rest of the
// program speaks of. It comes from the system (sysfs and mountinfo) or, when
// DRIVEWRIGHT_DRIVES is set, entirely from that variable.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace platform {

// Values as GetDriveType reports them on Windows.
enum TDriveType : int {
    dtUnknown = 0,
    dtNoRootDir = 1,
    dtRemovable = 2,
    dtFixed = 3,
    dtRemote = 4,
    dtCdrom = 5,
    dtRamdisk = 6,
};

enum class TFakeMode { fmWrap, fmZeros };

struct TDriveInfo {
    char Letter = 0;              // upper case
    TDriveType Type = dtUnknown;
    std::string Target;           // block device node, or the backing file of a virtual volume
    bool Virtual = false;
    int64_t SizeBytes = 0;        // virtual volumes: the length they claim
    int64_t RealBytes = -1;       // counterfeit: bytes really stored; -1 for a genuine volume
    TFakeMode Fake = TFakeMode::fmWrap;
    std::optional<std::string> Label; // set for virtual volumes given label=
    std::string MountPoint;       // the drive's root for file-level operations; empty when not mounted
    std::string KernelName;       // sda1, mmcblk0p1, ...; empty for virtual volumes
    bool HoldsSystem = false;     // its disk carries /, /boot or active swap
    // The same while the same medium stays in the same device, whatever
    // letter it has; see VolumeIdentity. Virtual volumes: their file and size.
    std::string Identity;
    // A whole card (WholeCardOf): the number of partitions its disk holds;
    // 0 for a volume.
    int Partitions = 0;
};

struct TSystemPaths {
    std::string SysRoot = "/sys";
    std::string DevRoot = "/dev";
    std::string MountInfo = "/proc/self/mountinfo";
    std::string Swaps = "/proc/swaps";
};

class TDriveTable {
public:
    std::vector<TDriveInfo> Drives; // ordered by letter

    const TDriveInfo* Find(char letter) const; // either case; nullptr when unmapped
};

constexpr const char* kDrivesVariable = "DRIVEWRIGHT_DRIVES";

// Parses a DRIVEWRIGHT_DRIVES value and prepares its virtual volumes (creates
// or extends their backing files). Throws EDriveConfigError naming the entry.
TDriveTable ParseDriveTable(const std::string& entries, const TSystemPaths& paths = {});

// The system's volumes with their letters: "/" is C:, the rest D: onward in
// the natural order of their kernel names.
TDriveTable LoadSystemDrives(const TSystemPaths& paths = {});

// The table in force: from DRIVEWRIGHT_DRIVES when it is set, else the
// system's. Throws EDriveConfigError when the variable is malformed; never
// falls back to the system's drives in that case.
TDriveTable LoadDriveTable();

// The whole card that holds drive letter: the disk one of the table's
// volumes is a partition of, as one drive of its own. It bears the lowest
// letter among the table's volumes on that disk, whichever of them was
// named; its Target is the disk's node, its size the disk's, Partitions how
// many the kernel sees on it. It holds the system when any of its volumes
// does, and is removable only when every one of them is. nullopt for a virtual volume, a disk used as one volume,
// or an unmapped letter.
std::optional<TDriveInfo> WholeCardOf(const TDriveTable& table, char letter, const TSystemPaths& paths = {});

// Natural order of kernel names: "sda2" < "sda10", "loop9" < "loop10".
bool NaturalLess(const std::string& a, const std::string& b);

// Parses "64M", "1G", "512" (binary suffixes K, M, G, T). nullopt when malformed.
std::optional<int64_t> ParseSize(const std::string& text);

} // namespace platform
