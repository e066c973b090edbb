// An image of a whole card written into one volume leaves a card that does
// not start, and the restore would say it succeeded. Guards against the
// table of a real card going unseen (MBR, GPT), and a volume's own boot
// sector (FAT also ends its first sector with 0x55AA) being taken for one.
#include "imaging/WholeCard.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <fstream>

using namespace testsupport;

namespace {

struct TTableCase {
    const char* Name;
    const char* Make; // a shell command building "$IMG"
    std::optional<int> Partitions;
};

const TTableCase kTableCases[] = {
    {"mbr_two", "printf 'label: dos\\nstart=2048, size=8192, type=c\\nstart=10240, type=83\\n' | sfdisk -q \"$IMG\"", 2},
    {"gpt_three", "printf 'label: gpt\\nsize=2048\\nsize=2048\\nsize=2048\\n' | sfdisk -q \"$IMG\"", 3},
    {"fat16_volume", "mkfs.vfat -F 16 \"$IMG\" >/dev/null", std::nullopt},
    {"fat32_volume", "mkfs.vfat -F 32 \"$IMG\" >/dev/null", std::nullopt},
    {"ext4_volume", "mkfs.ext4 -q -F \"$IMG\"", std::nullopt},
    {"empty_mbr", "printf 'label: dos\\n' | sfdisk -q \"$IMG\"", std::nullopt},
    {"boot_code_with_mark", "printf '\\125\\252' | dd of=\"$IMG\" bs=1 seek=510 conv=notrunc status=none && "
                            "head -c 64 /dev/zero | tr '\\000' '\\372' | dd of=\"$IMG\" bs=1 seek=446 conv=notrunc status=none",
     std::nullopt},
};

class PartitionTableTest : public ::testing::TestWithParam<TTableCase> {};

TEST_P(PartitionTableTest, TellsAWholeCardFromAVolume)
{
    TTempDir dir;
    const std::string image = dir / "image";
    ASSERT_EQ(RunCommand("truncate -s 40M '" + image + "' && IMG='" + image + "' && " + GetParam().Make), 0);
    std::vector<uint8_t> head(kPartitionTableProbeBytes);
    std::ifstream(image, std::ios::binary).read(reinterpret_cast<char*>(head.data()), std::streamsize(head.size()));
    EXPECT_EQ(PartitionTableEntries(head.data(), head.size()), GetParam().Partitions);
}

INSTANTIATE_TEST_SUITE_P(Images, PartitionTableTest, ::testing::ValuesIn(kTableCases),
                         [](const auto& info) { return std::string(info.param.Name); });

TEST(WholeCardTexts, NameTheWholeCard)
{
    const TDriveChoice card{'E', "id", true};
    EXPECT_EQ(WholeCardImageQuestionText(2, card, 29ull << 30),
              "This image holds a whole card (partition table and 2 partitions). Write it to the whole card E:+ "
              "(29 GB) instead?");
    EXPECT_EQ(WholeCardItemText('E', (29ull << 30) + 12345, 2), "E:+ [29 GB] whole card (2 partitions)");
    EXPECT_EQ(WholeCardItemText('G', 1ull << 30, 1), "G:+ [1 GB] whole card (1 partition)");
    EXPECT_TRUE(IsWholeCardItem("E:+ [29 GB] whole card (2 partitions)"));
    EXPECT_FALSE(IsWholeCardItem("E: [29 GB] +X"));
    EXPECT_EQ(DevicePathOfChoice(card), "\\\\.\\E:+");
    EXPECT_EQ(DevicePathOfChoice({'e', "id", false}), "\\\\.\\E:");
}

} // namespace
