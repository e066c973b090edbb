#pragma once
// The capacity probe as a job, shared by the verify dialog and the command
// line so both check, ask, run and report exactly the same: the drive is
// chosen, its disk found and refused where it holds the system, the user asked
// (through the engine host), the choice checked again, and then an
// interrupted probe's blocks written back, the probe run and its report
// written line by line.
#include "jobs/Job.h"
#include "verify/CapacityReport.h"
#include "verify/Probe.h"

#include <cstdint>
#include <optional>
#include <string>
#include <sys/types.h>

struct TProbeChoice {
    TDriveArgument Drive;
    bool Destructive = false; // skip saving the blocks, for speed
};

// The disk a drive lives on: the probe and the limit to real size work on the
// whole of it.
struct TProbeDisk {
    char Letter = 0;
    std::string Location; // what is opened: the disk's device node, or a virtual volume's Device path
    std::string DiskPath; // what the user is told: /dev/sdb, or a virtual volume's file
    int64_t ClaimedBytes = 0;
    bool Virtual = false;
    bool HoldsSystem = false; // the disk carries /, /boot or active swap
    dev_t Device = 0;         // a block device's disk number
    std::string DriveIdentity;
};

enum class TProbeOutcome {
    poGenuine,
    poFake,      // the real capacity is below the claimed one
    poCancelled,
    poFailed,
    poRefused,   // the choice or the drive was refused before anything was asked
    poDeclined,  // the question was answered No
};

struct TProbeJobResult {
    TProbeOutcome Outcome = TProbeOutcome::poFailed;
    std::optional<TProbeResult> Probe; // a completed probe's result
    TProbeDisk Disk;
};

// The message when no drive was chosen, or why the drive named was not
// taken; nullopt when one was.
std::optional<std::string> ValidateProbe(const TDriveArgument& drive);

// The disk of drive letter in the drive table in force, or the message why
// there is none.
struct TProbeDiskLookup {
    std::optional<TProbeDisk> Disk;
    std::string Problem;
};
TProbeDiskLookup FindProbeDisk(char letter);

// Why the disk is never probed (nor limited), or nullopt.
std::optional<std::string> ProbeDiskRefusal(const TProbeDisk& disk);

std::string ProbeConfirmationText(const TProbeDisk& disk, bool destructive);

// What identifies a card for its undo file, the same each time it is put in:
// its serial number where the system knows one, a loop device's file, a
// virtual volume's file; with its size.
std::string ProbeCardIdentity(const TProbeDisk& disk);

// Where the undo file goes, or the message why the data cannot be kept: no
// folder is known, or it lies on the disk being probed.
struct TProbeUndoPlace {
    std::string Path;
    std::string Problem;
};
TProbeUndoPlace ProbeUndoPlace(const TProbeDisk& disk);

// A byte count as "1073741824 bytes (1 GB)".
std::string ProbeBytesText(int64_t bytes);

// The report lines of a completed or cancelled probe.
std::vector<std::string> ProbeReportLines(const TProbeResult& result, double seconds, bool destructive);

// Probes the disk without asking (the question was asked): writes back what
// an interrupted probe of the card left, probes, and writes the report lines
// to sink as they come. Errors are shown through host and give poFailed.
TProbeJobResult ProbeDisk(IEngineHost& host, const TProbeDisk& disk, bool destructive, const TReportSink& sink);

// The whole job: checks the choice, refuses or asks, checks the choice again,
// probes, and closes with a message through host. running is told while the
// probe runs.
TProbeJobResult RunProbeJob(IEngineHost& host, const TProbeChoice& choice, const TReportSink& sink,
                            const TJobRunning& running = {});

// The same, ending as the command line does: esSuccess genuine, esFake a
// fake, esFailed failed or cancelled, esInvalid refused or declined.
TExitStatus Run(IEngineHost& host, const TProbeChoice& choice, const TReportSink& sink,
                const TJobRunning& running = {});
TExitStatus ProbeExitStatus(TProbeOutcome outcome);
