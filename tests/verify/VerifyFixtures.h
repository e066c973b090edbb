#pragma once
// Cards for the capacity verification tests: virtual drives over files
// (genuine, or counterfeits that drop or wrap what lies beyond their real
// size), a write limit that makes a drive refuse writes from an exact byte on,
// a host that cancels one stage, and the bytes the pattern leaves on a medium.
#include "platform/DriveTable.h"
#include "support/ScriptedHost.h"
#include "support/TestSupport.h"
#include "verify/CapacityStage.h"

#include <algorithm>
#include <csignal>
#include <cstdint>
#include <optional>
#include <string>
#ifndef _WIN32
#include <sys/resource.h>
#endif
#include <stdexcept>
#include <vector>

namespace verifytest {

constexpr int64_t kMiB = int64_t{1} << 20;

// Drive E: over a file in a fresh folder, filled with garbage first so a
// stage that writes nothing cannot pass for one that wrote the pattern.
// options are the drive table's: "size=8M", "real=3M,fake=zeros", ...
struct TVirtualCard {
    testsupport::TTempDir Dir;
    std::string File = Dir / "card.img";
    std::optional<testsupport::TScopedEnv> Drives;

    explicit TVirtualCard(int64_t sizeBytes, const std::string& options = "")
    {
        testsupport::WriteFileBytes(File, testsupport::PatternBytes(static_cast<size_t>(sizeBytes), 77));
        Drives.emplace(platform::kDrivesVariable, "E=" + File + ",size=" + std::to_string(sizeBytes) + ",label=CARD" +
                                                      (options.empty() ? "" : "," + options));
    }
};

// The bytes a finished stage 1 leaves from the first byte on: the pattern
// of every block, the last one cut where the medium ends.
inline std::vector<uint8_t> PatternOnMedium(size_t bytes, uint32_t blockBytes)
{
    std::vector<uint8_t> medium(bytes);
    TVerifyBlock block(blockBytes);
    for (size_t at = 0, k = 0; at < bytes; at += blockBytes, ++k) {
        FillVerifyBlock(static_cast<int32_t>(k), block);
        std::copy_n(block.begin(), std::min<size_t>(blockBytes, bytes - at), medium.begin() + static_cast<long>(at));
    }
    return medium;
}

#ifndef _WIN32
// Files written by this process (and the programs it starts) take no byte at
// or past limitBytes: such writes fail with EFBIG, a write across the limit
// stores what fits. The card then refuses writes from an exact byte on.
class TWriteLimit {
public:
    explicit TWriteLimit(int64_t limitBytes)
    {
        ::getrlimit(RLIMIT_FSIZE, &FSaved);
        FSavedSignal = std::signal(SIGXFSZ, SIG_IGN);
        rlimit limit = FSaved;
        limit.rlim_cur = static_cast<rlim_t>(limitBytes);
        ::setrlimit(RLIMIT_FSIZE, &limit);
    }
    ~TWriteLimit()
    {
        ::setrlimit(RLIMIT_FSIZE, &FSaved);
        std::signal(SIGXFSZ, FSavedSignal);
    }
    TWriteLimit(const TWriteLimit&) = delete;
    TWriteLimit& operator=(const TWriteLimit&) = delete;

private:
    rlimit FSaved{};
    void (*FSavedSignal)(int) = SIG_DFL;
};
#else
// Windows has no limit on the size of the files a process writes: the tests
// that need one are left out of its build's run.
class TWriteLimit {
public:
    explicit TWriteLimit(int64_t) { throw std::logic_error("no file size limit on Windows"); }
};
#endif

// A scripted host whose progress window number `stage` (1 or 2) requests
// cancel after `updates` position updates; the other stage runs through.
class TCancelStageHost : public testsupport::TScriptedHost {
public:
    TCancelStageHost(size_t stage, int updates) : FStage(stage), FUpdates(updates) {}
    std::unique_ptr<IProgressWindow> CreateProgress() override
    {
        CancelAfterUpdates(Progress().size() + 1 == FStage ? FUpdates : -1);
        return TScriptedHost::CreateProgress();
    }

private:
    size_t FStage;
    int FUpdates;
};

} // namespace verifytest
