#pragma once
// A failing or counterfeit card for tests: runs the faultfs helper (a FUSE
// file system, tests/support/faultfs.c) on a fresh mount point and serves one
// file of a claimed size that fails reads at an offset, fails writes after a
// number of bytes or at an offset, stores less than it claims, or vanishes like a pulled
// card. Use FilePath() as an image file, as the target of a virtual drive, or
// as the backing file of a TLoopDevice for a faulty block device:
//
//     TFaultFs card({.SizeBytes = 8 << 20, .FailReadAtBytes = 1 << 20});
//     TLoopDevice loop(card.FilePath());   // declared after: detached first
//
// Every open is direct I/O in the file system, so reads and writes always
// reach the faults. Needs root and /dev/fuse: call DW_REQUIRE_FAULTFS() first.
#include "platform/DriveTable.h"
#include "support/TestSupport.h"

#include <cerrno>
#include <cstdint>
#include <optional>
#include <string>
#include <sys/types.h>

namespace testsupport {

struct TFaultFsOptions {
    int64_t SizeBytes = 8 << 20;     // the claimed length of the file
    // Reads and writes move at most this many bytes per second, like a slow
    // card; 0: no limit. The first BurstBytes written go at full speed.
    int64_t RateBytes = 0;
    int64_t BurstBytes = 0;
    int64_t RealBytes = -1;          // a counterfeit storing only this much; -1: stores everything
    // Beyond RealBytes: wrap onto offset mod RealBytes, or drop writes and read zeros.
    platform::TFakeMode Fake = platform::TFakeMode::fmWrap;
    int64_t FailReadAtBytes = -1;    // a read touching this offset or later fails with EIO as a whole; -1: never
    int64_t FailWriteAfterBytes = -1; // writes fail once this many bytes were written; -1: never
    int WriteErrno = EIO;            // the error of those writes
    int VanishErrno = EIO;           // the error of every operation after Vanish()
    std::string BackingPath{};       // where the stored bytes live; empty: a sparse file of the fixture's own
    int64_t FailWriteAtBytes = -1;   // a write touching this offset or later fails as a whole, storing nothing
    // Beyond RealBytes: drop writes and read back bytes never written (neither
    // zeros nor the data); takes the place of Fake.
    bool LoseWrites = false;
    // A write cache of this many bytes (a multiple of 512): the last sectors
    // written answer reads of their offsets, whatever the card stored; 0: none.
    int64_t CacheBytes = 0;
    // Every read and write waits this long first, like a slow card; 0: none.
    int64_t DelayUs = 0;
    int64_t WriteDelayMicros = 0;    // a slow card: every write waits this long first
};

class TFaultFs {
public:
    // Starts the daemon and returns once the file answers; throws
    // std::runtime_error with the daemon's own message when it does not start.
    explicit TFaultFs(const TFaultFsOptions& options = {});
    // Unmounts (lazily when still in use) and reaps the daemon.
    ~TFaultFs();
    TFaultFs(const TFaultFs&) = delete;
    TFaultFs& operator=(const TFaultFs&) = delete;

    const std::string& FilePath() const { return FFilePath; }
    const std::string& MountPoint() const { return FMountPoint; }
    const std::string& BackingPath() const { return FBackingPath; }
    pid_t Pid() const { return FPid; }

    // The card is pulled: every later operation on the file fails with
    // VanishErrno (through a loop device: EIO). Returns once the daemon
    // answers so.
    void Vanish();
    // The daemon dies (SIGKILL, reaped): every later operation on the mount
    // fails with ENOTCONN (through a loop device: EIO). The mount stays until
    // the destructor.
    void Kill();
    bool Mounted() const;

    // Why faultfs tests cannot run here (root, /dev/fuse, the helper), or nullopt.
    static std::optional<std::string> Unavailable();

private:
    void Stop();

    TTempDir FDir;
    std::string FMountPoint;
    std::string FFilePath;
    std::string FBackingPath;
    pid_t FPid = -1;
};

} // namespace testsupport

// Skips (fails under CI=true) a test that cannot run faultfs here.
#define DW_REQUIRE_FAULTFS() DW_REQUIRE_AVAILABLE(::testsupport::TFaultFs::Unavailable())
