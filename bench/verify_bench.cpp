// Times verify after writing alone: the digests of IMAGE (a raw image the
// device already holds from its first byte) are made first, then the device
// is read back and compared as a restore's verification does. Prints the
// seconds of the read-back on one line; exits 1 when the device differs.
#include "QuietHost.h"
#include "engine/EngineHost.h"
#include "engine/VerifyAfterWriting.h"
#include "storage/KivError.h"

#include <chrono>
#include <cstdio>
#include <fstream>
#include <vector>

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
