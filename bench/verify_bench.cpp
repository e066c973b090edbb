// Times verify after writing alone: the digests of IMAGE (a raw image the
// device already holds from its first byte) are made first, then the device
// is read back and compared as a restore's verification does. Prints the
// seconds of the read-back on one line; exits 1 when the device differs.
#include "engine/EngineHost.h"
#include "engine/VerifyAfterWriting.h"
#include "storage/KivError.h"

#include <chrono>
#include <cstdio>
#include <fstream>
#include <vector>

namespace {

class TQuietProgress : public IProgressWindow {
public:
    void SetCaption(const std::string&) override {}
    void SetMin64(int64_t) override {}
    void SetMax64(int64_t value) override { FMax = value; }
    int64_t Max64() const override { return FMax; }
    void SetPosition64(int64_t) override {}
    void SetRemaining64(int64_t) override {}
    void StepPosition64() override {}
    void SetShowTimeEstimate(bool) override {}
    bool CancelRequested() const override { return false; }
    void Show() override {}

private:
    int64_t FMax = 0;
};

class TQuietHost : public IEngineHost {
public:
    std::unique_ptr<IProgressWindow> CreateProgress() override { return std::make_unique<TQuietProgress>(); }
    void ProcessEvents() override {}
    int ShowMessage(const std::string&, TMsgDlgType, TMsgDlgButtons) override { return mrOk; }
    void BeginBusyCursor() override {}
    void EndBusyCursor() override {}
    void ShowFileList(const std::string&, const std::vector<std::string>&) override {}
};

} // namespace

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s DEVICE IMAGE\n", argv[0]);
        return 2;
    }
    TWrittenDigests digests;
    std::ifstream image(argv[2], std::ios::binary);
    std::vector<char> buffer(TWrittenDigests::kChunkBytes);
    while (image.read(buffer.data(), static_cast<std::streamsize>(buffer.size())) || image.gcount() > 0)
        digests.Add(buffer.data(), static_cast<size_t>(image.gcount()));
    TQuietHost host;
    TScopedHost inForce(host);
    TQuietProgress progress;
    const auto t0 = std::chrono::steady_clock::now();
    try {
        VerifyWrittenData(argv[1], digests, nullptr, progress);
    } catch (const EKivError& error) {
        std::fprintf(stderr, "%s (%s)\n", error.what(), error.Detail().c_str());
        return 1;
    }
    const auto t1 = std::chrono::steady_clock::now();
    std::printf("%.3f\n", std::chrono::duration<double>(t1 - t0).count());
    return 0;
}
