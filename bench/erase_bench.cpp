// Runs one shredder operation on a drive of DRIVEWRIGHT_DRIVES with no
// window and times it: "entire LETTER METHOD" destroys the whole drive and
// prints the seconds of every pass, one a line ("pass N SECONDS"); "free
// LETTER METHOD" overwrites the drive's free space and prints "free SECONDS";
// "verified LETTER METHOD" destroys the whole drive, reads its last pass back
// and prints "verified SECONDS" for both.
// METHOD is the ordinal of the method (0 Zeros ... 6 Gutmann). Exit 1 when
// the operation did not succeed.
#include "QuietHost.h"
#include "engine/EngineHost.h"
#include "erase/Shredder.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

using TClock = std::chrono::steady_clock;

double Since(TClock::time_point start)
{
    return std::chrono::duration<double>(TClock::now() - start).count();
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 4) {
        std::fprintf(stderr, "usage: %s entire|free|verified LETTER METHOD\n", argv[0]);
        return 2;
    }
    const std::string mode = argv[1];
    const char letter = argv[2][0];
    TQuietHost host;
    TScopedHost inForce(host);
    TShredder shredder;
    shredder.IntMethod = static_cast<TShredMethod>(std::atoi(argv[3]));
    TClock::time_point start = TClock::now();
    TShredOutcome outcome;
    if (mode == "entire") {
        int32_t current = 0;
        shredder.OnStartingFileOverwritePass = [&](TShredder&, const std::string&, int32_t pass, int32_t) {
            if (current > 0)
                std::printf("pass %d %.3f\n", current, Since(start));
            current = pass;
            start = TClock::now();
        };
        outcome = shredder.DestroyDevice(std::string("\\\\.\\") + letter + ":", false, true);
        std::printf("pass %d %.3f\n", current, Since(start));
    } else if (mode == "verified") {
        shredder.IntVerify = svLastPass;
        outcome = shredder.DestroyDevice(std::string("\\\\.\\") + letter + ":", false, true);
        std::printf("verified %.3f\n", Since(start));
    } else {
        outcome = shredder.DestroyFreeSpace(letter, true);
        std::printf("free %.3f\n", Since(start));
    }
    return outcome == soSuccess ? 0 : 1;
}
