/*
 * Measures random 4 KiB read and write rates on a device and judges them, together with a
 * sustained write rate, against the application classes. MeasureRandomIops opens the device
 * unbuffered and runs a timed read phase, then a timed write phase, over pseudo-random block
 * offsets. It reports progress and polls for Cancel through a run context. AppClassLine turns the
 * result into one report line, checking each class from AppClasses in turn.
 */
#include "verify/AppClass.h"

#include "engine/EngineHost.h"
#include "engine/RunContext.h"
#include "platform/AlignedBuffer.h"
#include "platform/File.h"
#include "platform/OSError.h"
#include "platform/Translation.h"
#include "storage/Formatting.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <random>

namespace {

constexpr size_t kOperationBytes = 4096;
constexpr int64_t kAreaBytes = int64_t{1} << 30;

} // namespace

const std::vector<TAppClass>& AppClasses()
{
    // Each entry holds a name, minimum reads per second, minimum writes per second and minimum
    // sustained write in MB/s.
    static const std::vector<TAppClass> classes{{"A1", 1500, 500, 10}, {"A2", 4000, 2000, 10}};
    return classes;
}

TRandomIops MeasureRandomIops(const std::string& devicePath, std::chrono::milliseconds phase)
{
    using clock = std::chrono::steady_clock;
    TRandomIops result;
    const std::unique_ptr<IProgressWindow> progress = Host().CreateProgress();
    progress->SetMin64(0);
    // The bar counts milliseconds over both phases: with a 12000 ms phase it runs from 0 to 24000.
    progress->SetMax64(2 * phase.count());
    progress->SetCaption(Tr("Random 4 KiB reads and writes"));
    progress->Show();
    TRunContext run(Host(), progress.get());
    platform::TFile device;
    try {
        device = platform::TFile::Open(devicePath, platform::TAccess::acReadWrite, platform::shNone,
                                       platform::TDisposition::dpOpenExisting, platform::ffNoBuffering);
    } catch (const platform::EOSError& error) {
        result.Error = error.ErrorCode();
        return result;
    }
    // The area is the device size capped at 1 GiB, in whole blocks. Example: a 512 MiB device
    // gives 536870912 / 4096 = 131072 blocks, and any device of 1 GiB or more gives 262144. A
    // device under 4 KiB has no block at all and is reported as out of space.
    const int64_t blocks = std::min(device.Size(), kAreaBytes) / static_cast<int64_t>(kOperationBytes);
    if (blocks <= 0) {
        result.Error = ENOSPC;
        return result;
    }
    platform::TAlignedBuffer buffer(kOperationBytes);
    std::memset(buffer.Data(), 0, kOperationBytes);
    // The same offsets every run, spread over the area.
    std::mt19937_64 random(29);
    const auto start = clock::now();
    for (const bool write : {false, true}) {
        const auto begin = clock::now();
        int64_t operations = 0;
        for (;;) {
            // The modulo picks a block index, and multiplying by 4096 keeps every offset a whole
            // number of blocks from the start.
            const int64_t offset = static_cast<int64_t>(random() % static_cast<uint64_t>(blocks)) *
                                   static_cast<int64_t>(kOperationBytes);
            const platform::TIoResult moved = write ? device.WriteAt(buffer.Data(), kOperationBytes, offset)
                                                    : device.ReadAt(buffer.Data(), kOperationBytes, offset);
            // A short transfer that reports no system error is counted as EIO.
            if (!moved.Ok() || moved.Bytes != kOperationBytes) {
                result.Error = moved.Ok() ? EIO : moved.Error;
                return result;
            }
            ++operations;
            const auto now = clock::now();
            // The checkpoint is polled every 64 operations with the time since the read phase
            // began, so progress runs on across both phases toward twice the phase length.
            if (operations % 64 == 0) {
                const auto done = std::chrono::duration_cast<std::chrono::milliseconds>(now - start).count();
                if (run.Checkpoint(done)) {
                    result.Cancelled = true;
                    return result;
                }
            }
            // The phase ends with the first operation that finishes at or after the phase length,
            // so each phase does at least one operation.
            if (now - begin >= phase)
                break;
        }
        if (write && !device.Flush()) {
            result.Error = errno;
            return result;
        }
        // The rate divides by the real duration, which includes the flush in the write phase.
        // Example: 6000 writes over 12.5 s give 480 writes per second.
        const double seconds = std::chrono::duration<double>(clock::now() - begin).count();
        (write ? result.WriteIops : result.ReadIops) = static_cast<double>(operations) / seconds;
    }
    return result;
}

std::string AppClassLine(const TRandomIops& iops, std::optional<double> sustainedWriteMBps)
{
    if (iops.Cancelled)
        return Tr("Random 4 KiB test cancelled");
    if (iops.Error != 0)
        return SubstituteParams(Tr("Random 4 KiB test failed: %1"), {std::strerror(iops.Error)});
    std::vector<std::string_view> met, missed;
    for (const TAppClass& appClass : AppClasses()) {
        // Every minimum must hold. met and missed keep the order of AppClasses.
        const bool meets = iops.ReadIops >= appClass.ReadIops && iops.WriteIops >= appClass.WriteIops &&
                           sustainedWriteMBps && *sustainedWriteMBps >= appClass.SustainedWriteMBps;
        (meets ? met : missed).push_back(appClass.Name);
    }
    // The rates are cut toward zero when printed: 2345.9 reads/s prints as 2345.
    const std::string line = SubstituteParams(Tr("Random 4 KiB: %1 reads/s, %2 writes/s; with the sustained write: "),
                                              {static_cast<long long>(iops.ReadIops),
                                               static_cast<long long>(iops.WriteIops)});
    if (met.empty())
        return line + Tr("meets neither A1 nor A2");
    std::string names(met.front());
    for (size_t i = 1; i < met.size(); ++i)
        names += Tr(" and ") + std::string(met[i]);
    std::string verdict = SubstituteParams(Tr("meets %1"), {names});
    // Only the first missed class is named. With A1 met and A2 missed the verdict reads "meets A1,
    // not A2"; with both met, "meets A1 and A2".
    if (!missed.empty())
        verdict += SubstituteParams(Tr(", not %1"), {std::string(missed.front())});
    return line + verdict;
}
