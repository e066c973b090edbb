// Verify after writing on real block devices: a loop device over a FUSE file
// that lies about its capacity or fails reads (faultfs). The fault guarded
// against: a read-back served from the page cache returns what was written,
// so a counterfeit passes. Another program holding the device open (as
// desktop services do) keeps that cache alive after the restore closed the
// device, so each case holds it open from a second descriptor throughout.
#include "compression/GzipFixtures.h"

#include "engine/VerifyAfterWriting.h"
#include "platform/File.h"
#include "support/FaultFs.h"
#include "support/ScriptedHost.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

using namespace testsupport;
using namespace gzfixture;

namespace {

constexpr int64_t kMiB = 1 << 20;

struct TFaultyCard {
    explicit TFaultyCard(const TFaultFsOptions& options)
        : Fs(options), Loop(Fs.FilePath()), Holder(::open(Loop.Device().c_str(), O_RDONLY | O_CLOEXEC))
    {
        Drives.emplace(platform::kDrivesVariable, "E=" + Loop.Device());
    }
    ~TFaultyCard() { ::close(Holder); }

    // Writes data as a restore does, through the page cache, then flushes.
    void Write(const TBytes& data)
    {
        auto drive = platform::TFile::Open("\\\\.\\E:", platform::TAccess::acWrite, platform::shNone,
                                           platform::TDisposition::dpOpenExisting);
        ASSERT_TRUE(drive.Write(data.data(), data.size()).Ok());
        ASSERT_TRUE(drive.Flush());
        drive.Close();
        Digests.Add(reinterpret_cast<const char*>(data.data()), data.size());
        Data = data;
    }

    std::string Verify(std::string* detail = nullptr)
    {
        TScriptedHost host;
        const TWrittenBytesSource again = [&](int64_t offset, char* buffer, size_t count) {
            std::copy_n(Data.begin() + offset, count, buffer);
            return true;
        };
        try {
            VerifyWrittenData("\\\\.\\E:", Digests, again, *host.CreateProgress());
        } catch (const EKivError& error) {
            if (detail)
                *detail = error.Detail();
            return error.what();
        }
        return "";
    }

    TFaultFs Fs;
    TLoopDevice Loop;
    int Holder;
    std::optional<TScopedEnv> Drives;
    TBytes Data;
    TWrittenDigests Digests;
};

class VerifyOnDevices : public ::testing::Test {
protected:
    void SetUp() override
    {
        DW_REQUIRE_ROOT();
        DW_REQUIRE_FAULTFS();
    }
};

TEST_F(VerifyOnDevices, ALoopDeviceThatDropsWritesPastItsCapacityIsCaught)
{
    const int64_t real = 3 * kMiB + 4096;
    TFaultyCard card({.SizeBytes = 8 * kMiB, .RealBytes = real, .Fake = platform::TFakeMode::fmZeros});
    const TBytes data = PatternBytes(6 * kMiB, 3);
    card.Write(data);
    int64_t expected = real;
    while (data[static_cast<size_t>(expected)] == 0)
        ++expected;
    EXPECT_EQ(card.Verify(), VerificationFailedText(expected));
}

TEST_F(VerifyOnDevices, AGenuineLoopDevicePasses)
{
    TFaultyCard card({.SizeBytes = 8 * kMiB});
    card.Write(PatternBytes(6 * kMiB + 512, 4));
    EXPECT_EQ(card.Verify(), "");
}

TEST_F(VerifyOnDevices, AReadThatFailsNamesTheFirstByteThatCannotBeRead)
{
    const int64_t failAt = 2 * kMiB + 8192;
    TFaultyCard card({.SizeBytes = 8 * kMiB, .FailReadAtBytes = failAt});
    card.Write(PatternBytes(5 * kMiB, 5));
    std::string detail;
    EXPECT_EQ(card.Verify(&detail), VerificationFailedText(failAt));
    EXPECT_NE(detail.find("Input/output error"), std::string::npos) << detail;
}

} // namespace
