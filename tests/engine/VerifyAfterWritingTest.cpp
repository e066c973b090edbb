// Verify after writing exists to catch a card that took the data and does
// not give it back: a counterfeit that drops writes past its real capacity,
// a card that ends early, one whose reads fail. Each must fail with the
// first byte that differs, the exact byte wherever the image can be read
// again; a genuine card must pass, and the user can stop the check. The
// digests it compares with must not depend on how the writes were cut up.
#include "compression/GzipFixtures.h"

#include "engine/VerifyAfterWriting.h"
#include "platform/File.h"
#include "support/ScriptedHost.h"

#include <gtest/gtest.h>

using namespace testsupport;
using namespace gzfixture;

namespace {

constexpr size_t kChunk = TWrittenDigests::kChunkBytes;

TEST(WrittenDigests, EachChunkIsTheDigestOfItsBytesHoweverTheyCameIn)
{
    for (size_t total : {size_t(0), size_t(1), kChunk - 1, kChunk, kChunk + 1, 3 * kChunk + kChunk / 2}) {
        const TBytes data = PatternBytes(total, 4);
        for (size_t piece : {size_t(1) << 20, size_t(4096), size_t(999)}) {
            if (piece == 999 && total > 2 * kChunk)
                continue; // the small pieces only where they stay quick
            TWrittenDigests digests;
            for (size_t at = 0; at < total; at += piece)
                digests.Add(reinterpret_cast<const char*>(data.data()) + at, std::min(piece, total - at));
            EXPECT_EQ(digests.Bytes(), static_cast<int64_t>(total));
            ASSERT_EQ(digests.Chunks(), (total + kChunk - 1) / kChunk) << total;
            for (size_t chunk = 0; chunk < digests.Chunks(); ++chunk) {
                const size_t length = std::min(kChunk, total - chunk * kChunk);
                EXPECT_EQ(digests.Digest(chunk), TWrittenDigests::DigestOf(data.data() + chunk * kChunk, length))
                    << total << " bytes in pieces of " << piece << ", chunk " << chunk;
            }
        }
    }
}

// A virtual drive E: over a file, written the way a restore writes it.
struct TWrittenDrive {
    TTempDir Dir;
    std::optional<TScopedEnv> Drives;
    TBytes Data;
    TWrittenDigests Digests;

    TWrittenDrive(const std::string& options, TBytes data) : Data(std::move(data))
    {
        Drives.emplace(platform::kDrivesVariable, "E=" + (Dir / "card.img") + options);
        auto drive = platform::TFile::Open(kDrive, platform::TAccess::acWrite, platform::shNone,
                                           platform::TDisposition::dpOpenExisting);
        const platform::TIoResult written = drive.Write(Data.data(), Data.size());
        EXPECT_TRUE(written.Ok() && written.Bytes == Data.size());
        drive.Close();
        Digests.Add(reinterpret_cast<const char*>(Data.data()), Data.size());
    }

    // What VerifyWrittenData raises ("" when it passes), its detail, and the progress it showed.
    std::string Verify(bool imageReadable, std::string* detail = nullptr, int cancelAfter = -1)
    {
        TScriptedHost host;
        host.CancelAfterUpdates(cancelAfter);
        const TWrittenBytesSource again = [&](int64_t offset, char* buffer, size_t count) {
            if (!imageReadable)
                return false;
            std::copy_n(Data.begin() + offset, count, buffer);
            return true;
        };
        std::string message;
        try {
            VerifyWrittenData(kDrive, Digests, again, *host.CreateProgress());
        } catch (const EKivError& error) {
            message = error.what();
            if (detail)
                *detail = error.Detail();
        }
        Progress = *host.Progress().back();
        return message;
    }

    static constexpr const char* kDrive = "\\\\.\\E:";
    TProgressRecord Progress;
};

// The first byte at or after from where data is not zero: where a card that
// reads zeros beyond its capacity first differs.
int64_t FirstNonZero(const TBytes& data, size_t from)
{
    while (from < data.size() && data[from] == 0)
        ++from;
    return static_cast<int64_t>(from);
}

TEST(VerifyAfterWriting, AGenuineDrivePassesWithItsOwnProgress)
{
    TWrittenDrive drive(",size=8M", PatternBytes(5 * kChunk + 12345, 6));
    EXPECT_EQ(drive.Verify(true), "");
    EXPECT_EQ(drive.Progress.Captions, std::vector<std::string>{"Verifying"});
    EXPECT_TRUE(drive.Progress.Shown && drive.Progress.ShowTimeEstimate);
    EXPECT_EQ(drive.Progress.Max64, static_cast<int64_t>(drive.Data.size()));
    EXPECT_EQ(drive.Progress.Positions.back(), static_cast<int64_t>(drive.Data.size()));
}

TEST(VerifyAfterWriting, ACounterfeitThatDropsWritesFailsAtTheFirstLostByte)
{
    // Real capacity 2 MiB + 1000 bytes: not on a chunk boundary, so the
    // chunk that differs starts before the byte that does.
    const TBytes data = PatternBytes(6 * kChunk, 7);
    const size_t real = 2 * kChunk + 1000;
    TWrittenDrive drive(",size=8M,real=" + std::to_string(real) + ",fake=zeros", data);
    std::string detail;
    EXPECT_EQ(drive.Verify(true, &detail), VerificationFailedText(FirstNonZero(data, real)));
    EXPECT_NE(detail.find("card.img: the drive gives back other bytes than were written"), std::string::npos) << detail;

    // An image that cannot be read again (a pipe) names the MiB it lies in.
    EXPECT_EQ(drive.Verify(false, &detail), "Verification failed at byte " + std::to_string(2 * kChunk));
    EXPECT_NE(detail.find("cannot be read again"), std::string::npos) << detail;
}

TEST(VerifyAfterWriting, ADriveThatEndsBeforeTheImageFails)
{
    TWrittenDrive drive(",size=3M", PatternBytes(3 * kChunk, 8));
    // As if more had been written than the drive holds.
    drive.Data.resize(3 * kChunk + 5000, 1);
    drive.Digests.Add(reinterpret_cast<const char*>(drive.Data.data()) + 3 * kChunk, 5000);
    std::string detail;
    EXPECT_EQ(drive.Verify(true, &detail), VerificationFailedText(3 * kChunk));
    EXPECT_NE(detail.find("the drive ends after 3145728 bytes"), std::string::npos) << detail;
}

TEST(VerifyAfterWriting, TheUserCanStopIt)
{
    TWrittenDrive drive(",size=16M", PatternBytes(12 * kChunk, 9));
    EXPECT_EQ(drive.Verify(true, nullptr, 1), "User cancelled operation.");
    EXPECT_LT(drive.Progress.Positions.back(), static_cast<int64_t>(drive.Data.size()));
}

TEST(VerifyAfterWriting, ADriveThatCannotBeOpenedFailsAtByteZero)
{
    TTempDir dir;
    TScopedEnv drives(platform::kDrivesVariable, "E=" + (dir / "card.img"));
    TWrittenDigests digests;
    digests.Add("abc", 3);
    TScriptedHost host;
    TScopedEnv none(platform::kDrivesVariable, "F=" + (dir / "other.img"));
    EXPECT_EQ(MessageOf([&] { VerifyWrittenData("\\\\.\\E:", digests, nullptr, *host.CreateProgress()); }),
              "Verification failed at byte 0");
}

} // namespace
