#pragma once
// Counterfeit and genuine cards for the capacity probe's tests: a faultfs file
// (tests/support/faultfs.c) under a loop device, as drive E:, with the bytes
// the card really stores (its backing file) filled with a pattern first, so
// that any byte the probe overwrites and does not put back shows. A second,
// read-only descriptor holds the device open for the whole run, as desktop
// services do, so the page cache cannot hide what the card stored.
#include "platform/DriveTable.h"
#include "support/FaultFs.h"
#include "support/TestSupport.h"

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fcntl.h>
#include <optional>
#include <string>
#include <unistd.h>
#include <vector>

namespace probetest {

constexpr int64_t kMiB = int64_t{1} << 20;

struct TProbeCard {
    // Members go in reverse: the holder, the loop device, the file system.
    // partitions: the loop device shows the partitions of a table on it.
    explicit TProbeCard(testsupport::TFaultFsOptions options, bool partitions = false)
        : Backing(Prepare(Dir / "backing", options)), Fs(WithBacking(options, Dir / "backing")),
          Loop(Fs.FilePath(), partitions)
    {
        Drives.emplace(platform::kDrivesVariable, "E=" + Loop.Device());
        State.emplace("XDG_STATE_HOME", Dir / "state");
        Holder = ::open(Loop.Device().c_str(), O_RDONLY | O_CLOEXEC);
    }
    ~TProbeCard()
    {
        if (Holder >= 0)
            ::close(Holder);
    }
    TProbeCard(const TProbeCard&) = delete;
    TProbeCard& operator=(const TProbeCard&) = delete;

    // What the card stores now.
    std::vector<uint8_t> Stored() const { return testsupport::ReadFileBytes(Dir / "backing"); }
    // The same drive table and state folder for a drivewright-cli run.
    std::string Env() const
    {
        return "LC_ALL=C DRIVEWRIGHT_DRIVES='E=" + Loop.Device() + "' XDG_STATE_HOME='" + Dir / "state" + "'";
    }
    std::string StateFolder() const { return Dir / "state/drivewright"; }

    testsupport::TTempDir Dir;
    std::vector<uint8_t> Backing; // what the card stored before the probe
    testsupport::TFaultFs Fs;
    testsupport::TLoopDevice Loop;
    std::optional<testsupport::TScopedEnv> Drives;
    std::optional<testsupport::TScopedEnv> State;
    int Holder = -1;

private:
    static std::vector<uint8_t> Prepare(const std::string& path, const testsupport::TFaultFsOptions& options)
    {
        const int64_t stored = options.RealBytes >= 0 ? options.RealBytes : options.SizeBytes;
        auto bytes = testsupport::PatternBytes(static_cast<size_t>(stored), 29);
        testsupport::WriteFileBytes(path, bytes);
        return bytes;
    }
    static testsupport::TFaultFsOptions WithBacking(testsupport::TFaultFsOptions options, const std::string& path)
    {
        options.BackingPath = path;
        return options;
    }
};

// The undo files in a state folder (none when it does not exist).
inline std::vector<std::string> UndoFiles(const std::string& folder)
{
    std::vector<std::string> files;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(folder, error))
        files.push_back(entry.path().filename().string());
    std::sort(files.begin(), files.end());
    return files;
}

} // namespace probetest
