// Whole cards on real loop devices with partitions. Guards against an image
// of a whole card going into one volume unasked (a card that does not
// start, reported as restored), an answer doing something else than it
// says, and a whole card missing from the list or listed before its volumes.
#include "imaging/BackupRestoreJob.h"
#include "imaging/WholeCard.h"
#include "support/OsCard.h"
#include "support/ScriptedHost.h"

#include <gtest/gtest.h>

#include <fstream>

using namespace testsupport;

namespace {

// Reads up to count bytes from offset in a device or file. A short read shrinks the vector to the
// gcount result, so a comparison sees fewer bytes instead of zero padding.
std::vector<uint8_t> DeviceBytes(const std::string& device, size_t offset, size_t count)
{
    std::vector<uint8_t> bytes(count);
    std::ifstream in(device, std::ios::binary);
    in.seekg(static_cast<std::streamoff>(offset));
    in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(count));
    bytes.resize(static_cast<size_t>(in.gcount()));
    return bytes;
}

// Needs root for loop devices. Each case maps letters through DRIVEWRIGHT_DRIVES and expects the
// whole-card item right after the card's last listed volume, whether its volumes are adjacent (E,
// F) or split by a plain disk (E, G).
TEST(WholeCardList, FollowsTheLastOfItsVolumes)
{
    DW_REQUIRE_ROOT();
    TTempDir dir;
    TOsCard card(dir.Path(), {});
    // A 4 MB file on its own loop device, used as one volume, which must never get a whole-card
    // item.
    WriteFileBytes(dir / "plain.img", PatternBytes(4 << 20, 5));
    TLoopDevice plain(dir / "plain.img");
    const std::string wholeItem = "E:+ [96 MB] whole card (2 partitions)";
    struct TCase {
        std::string Drives;
        std::vector<std::string> Items;
        char RootLetter;  // the card's second volume
        char PlainLetter; // a disk used as one volume
    };
    // The card's volumes together in letter order, or apart.
    const TCase cases[] = {
        {card.Drives('E') + ";G=" + plain.Device(), {"E: [16 MB] BOOT", "F: [79 MB] rootfs", wholeItem, "G: [4 MB]"},
         'F', 'G'},
        {"E=" + card.Partition(1) + ";F=" + plain.Device() + ";G=" + card.Partition(2),
         {"E: [16 MB] BOOT", "F: [4 MB]", "G: [79 MB] rootfs", wholeItem}, 'G', 'F'},
    };
    for (const TCase& c : cases) {
        TScopedEnv env("DRIVEWRIGHT_DRIVES", c.Drives);
        EXPECT_EQ(RemovableDriveListItems(), c.Items) << c.Drives;
        // Naming the card by any of its volumes resolves to letter E, its first volume, with an
        // identity different from the plain single-volume choice of E.
        const auto byRoot = ListedWholeCardChoice(c.RootLetter);
        ASSERT_TRUE(byRoot) << "named by its second volume";
        EXPECT_EQ(byRoot->Letter, 'E');
        EXPECT_TRUE(byRoot->WholeCard);
        EXPECT_EQ(DriveChoiceProblem(*byRoot), std::nullopt);
        EXPECT_NE(byRoot->Identity, ListedDriveChoice('E')->Identity);
        EXPECT_FALSE(ListedWholeCardChoice(c.PlainLetter)) << "a disk used as one volume has no whole card";
    }
}

struct TAnswerCase {
    const char* Name;
    int Answer;
    bool Compressed;
};

// One case per answer to the whole-card question, plus Yes on a gzip image, which must raise the
// same question.
const TAnswerCase kAnswerCases[] = {
    {"yes_whole_card", mrYes, false},
    {"no_into_volume", mrNo, false},
    {"cancel_nothing", mrCancel, false},
    {"yes_after_decompression", mrYes, true},
};

class WholeCardQuestionTest : public ::testing::TestWithParam<TAnswerCase> {};

TEST_P(WholeCardQuestionTest, EachAnswerDoesWhatItSays)
{
    DW_REQUIRE_ROOT();
    const TAnswerCase& param = GetParam();
    TTempDir dir;
    TOsCard card(dir.Path(), {});
    const auto image = SmallOsImage(dir.Path(), 8 << 20);
    std::string imageFile = dir / "os.img";
    if (param.Compressed) {
        ASSERT_EQ(RunCommand("gzip -k '" + imageFile + "'"), 0);
        imageFile += ".gz";
    }
    TScopedEnv env("DRIVEWRIGHT_DRIVES", card.Drives('E'));
    // 96 MB is the card size that the expected question text reports.
    const size_t cardBytes = 96 << 20;
    const auto before = DeviceBytes(card.Device(), 0, cardBytes);

    TScriptedHost host;
    // Cancel ends the run at the question, so only one scripted answer is needed.
    if (param.Answer == mrCancel)
        host.Answer({param.Answer});
    else
        host.Answer({param.Answer, mrYes, mrOk}); // then the confirmation and the closing message
    TRestoreChoice choice;
    choice.Drive.Choice = *ListedDriveChoice('E');
    choice.ImageFile = imageFile;
    choice.Decompress = param.Compressed;
    const TExitStatus status = ::Run(host, choice);

    ASSERT_FALSE(host.Messages().empty());
    EXPECT_EQ(host.Messages()[0].Text,
              "This image holds a whole card (partition table and 1 partitions). Write it to the whole card E:+ "
              "(96 MB) instead?");
    EXPECT_EQ(host.Messages()[0].DefaultButton, mbYes);
    const auto after = DeviceBytes(card.Device(), 0, cardBytes);
    // The first volume is 16 MB and starts after a 1 MB lead-in, so everything from 17 MB
    // (17825792 bytes) on is the root partition, which no answer may change.
    const std::vector<uint8_t> untouched(before.begin() + (16 << 20) + (1 << 20), before.end());
    EXPECT_EQ(std::vector<uint8_t>(after.begin() + (17 << 20), after.end()), untouched) << "the root partition";
    switch (param.Answer) {
    case mrYes:
        EXPECT_EQ(status, esSuccess);
        EXPECT_NE(host.Messages()[1].Text.find("the whole card E:+"), std::string::npos) << host.Messages()[1].Text;
        // Yes writes the image from byte 0, over the card's own partition table.
        EXPECT_EQ(std::vector<uint8_t>(after.begin(), after.begin() + image.size()), image);
        break;
    case mrNo:
        EXPECT_EQ(status, esSuccess);
        // No keeps the first 1 MB, which holds the card's table, and writes the image from the
        // first volume's start.
        EXPECT_EQ(std::vector<uint8_t>(after.begin(), after.begin() + (1 << 20)),
                  std::vector<uint8_t>(before.begin(), before.begin() + (1 << 20)))
            << "the card's own table stays";
        EXPECT_EQ(std::vector<uint8_t>(after.begin() + (1 << 20), after.begin() + (1 << 20) + image.size()), image);
        break;
    default:
        // Cancel returns esInvalid, shows only the question, and leaves the card unchanged byte
        // for byte.
        EXPECT_EQ(status, esInvalid);
        EXPECT_EQ(host.Messages().size(), 1u);
        EXPECT_EQ(after, before);
    }
}

// Each case's Name becomes the suffix of its test name.
INSTANTIATE_TEST_SUITE_P(Answers, WholeCardQuestionTest, ::testing::ValuesIn(kAnswerCases),
                         [](const auto& info) { return std::string(info.param.Name); });

} // namespace
