// Which right is missing decides what the user is told: "may not write to"
// where reading works, nothing at all for root or for an ordinary file (the
// user's own business), and the device behind a drive letter, never the
// letter's Device path.
#include "storage/AdminRights.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <optional>
#include <sys/stat.h>

using namespace testsupport;

namespace {

class Rights : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (RootTestsUnavailable())
            GTEST_SKIP() << *RootTestsUnavailable();
        WriteFileBytes(Dir / "card.img", std::vector<uint8_t>(1 << 20));
        Loop.emplace(Dir / "card.img");
        Device = Loop->Device();
    }
    void TearDown() override
    {
        if (!Device.empty())
            ::chmod(Device.c_str(), 0660);
    }

    std::string Text(const std::string& missing) const
    {
        return "Your user account may " + missing + " " + Device;
    }

    TTempDir Dir;
    std::optional<TLoopDevice> Loop;
    std::string Device;
};

TEST_F(Rights, NameWhatAnOrdinaryUserMayNotDo)
{
    TScopedEnv drives("DRIVEWRIGHT_DRIVES", "E=" + Device + ";F=" + (Dir / "virtual.img") + ",size=1M");
    struct TCase {
        mode_t Mode;
        std::string Location;
        int Error;
        std::optional<std::string> Expected;
    } cases[] = {
        {0660, Device, EACCES,
         Text("neither read nor write") +
             ": using a drive needs administrator rights, and Drivewright is running without them."},
        {0660, "\\\\.\\E:", EPERM,
         Text("neither read nor write") +
             ": using a drive needs administrator rights, and Drivewright is running without them."},
        {0664, Device, EACCES,
         Text("not write to") +
             ": writing to a drive needs administrator rights, and Drivewright is running without them."},
        {0662, Device, EACCES,
         Text("not read") + ": reading a drive needs administrator rights, and Drivewright is running without them."},
        // Open to all, yet unmounting is root's alone.
        {0666, Device, EPERM,
         "Your user account may not unmount the file systems of " + Device +
             ": preparing a drive to be written needs administrator rights, and Drivewright is running without them."},
        {0660, Device, EIO, std::nullopt},
        {0660, "\\\\.\\F:", EACCES, std::nullopt}, // a virtual drive is a file
        {0660, Dir / "card.img", EACCES, std::nullopt},
    };
    for (const auto& c : cases) {
        ASSERT_EQ(::chmod(Device.c_str(), c.Mode), 0);
        TOrdinaryUserScope nobody;
        ASSERT_TRUE(nobody.Active());
        EXPECT_EQ(MissingRightsText(c.Location, c.Error), c.Expected) << c.Location << " mode " << std::oct << c.Mode;
    }
}

TEST_F(Rights, AreCheckedBeforeOpeningForTheAccessNeeded)
{
    ASSERT_EQ(::chmod(Device.c_str(), 0664), 0);
    {
        TOrdinaryUserScope nobody;
        ASSERT_TRUE(nobody.Active());
        EXPECT_EQ(MissingRightsBeforeOpening(Device, false), std::nullopt) << "reading is allowed";
        const auto write = MissingRightsBeforeOpening(Device, true);
        ASSERT_TRUE(write);
        EXPECT_EQ(write->rfind(Text("not write to"), 0), 0u) << *write;
    }
    // Root has every right: nothing to say, whatever the error.
    EXPECT_EQ(MissingRightsBeforeOpening(Device, true), std::nullopt);
    EXPECT_EQ(MissingRightsText(Device, EACCES), std::nullopt);
}

} // namespace
