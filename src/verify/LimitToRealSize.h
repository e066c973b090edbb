#pragma once
// Limit to real size: makes a counterfeit card usable at what it really
// stores. A probe (keeping the data) finds the real capacity; then, once the
// user has agreed, the card's whole disk gets a new MBR partition table whose
// only partition runs from 4 MiB to the largest multiple of 4 MiB not above
// the real capacity, and a file system is made on it. Shared by the verify
// dialog and the command line, through the engine host.
#include "jobs/Job.h"
#include "verify/CapacityReport.h"
#include "verify/ProbeJob.h"

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

enum class TLimitFs { lfVfat, lfExfat, lfExt4 };

// "vfat", "exfat" or "ext4"; nullopt for any other name.
std::optional<TLimitFs> LimitFsOfName(const std::string& name);
// What the user is told: "FAT32", "exFAT", "ext4".
std::string LimitFsText(TLimitFs fs);

struct TLimitChoice {
    TDriveArgument Drive;
    TLimitFs Fs = TLimitFs::lfVfat;
    std::string Label;
    // The size to limit the card to; 0: the real capacity the probe finds.
    // Refused when above it.
    int64_t SizeBytes = 0;
};

// Why a label cannot be given to the file system, or nullopt.
std::optional<std::string> LimitLabelProblem(TLimitFs fs, const std::string& label);

// The partition's first byte.
inline constexpr int64_t kLimitAlignBytes = int64_t{4} << 20;

// The partition's end: the largest multiple of 4 MiB not above bytes.
inline int64_t LimitPartitionEnd(int64_t bytes)
{
    return bytes / kLimitAlignBytes * kLimitAlignBytes;
}

// The first sector of a disk with an MBR holding one primary partition of
// the file system's type, from firstSector for sectorCount sectors of
// sectorBytes; the disk signature is diskId.
std::vector<uint8_t> BuildLimitMbr(TLimitFs fs, uint32_t firstSector, uint32_t sectorCount, uint32_t diskId,
                                   size_t sectorBytes);

std::string LimitConfirmationText(const TProbeDisk& disk, int64_t realBytes, int64_t endBytes,
                                  const TLimitChoice& choice);

// The whole job: checks the choice, asks and runs the probe, checks the
// size, asks again naming the disk, its claimed and real size, writes the
// partition table and makes the file system, writing the report lines to
// sink. esSuccess when the card was limited; esInvalid when refused or
// declined; esFailed when a step failed.
TExitStatus Run(IEngineHost& host, const TLimitChoice& choice, const TReportSink& sink,
                const TJobRunning& running = {});
