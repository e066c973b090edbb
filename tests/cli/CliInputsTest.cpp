// Inputs a user or a script can give that once ended in success with data
// lost: pipes and special files as images, buffer sizes the engine cannot
// honour, a mistyped device name, labels that break machine-readable lines,
// and an answer that never comes. Each must end with a clear message and the
// right status, and write nothing it was not asked to.
#include "cli/CliSupport.h"

#include <gtest/gtest.h>

using namespace testsupport;

namespace {

using TBytes = std::vector<uint8_t>;

constexpr size_t kDriveBytes = 1 << 20;

class CliInputs : public ::testing::Test {
protected:
    void SetUp() override
    {
        WriteFileBytes(Dir / "f.img", Old);
        WriteFileBytes(Dir / "card.img", Image);
        ASSERT_EQ(RunCommand("gzip -c " + ShellQuote(Dir / "card.img") + " > " + ShellQuote(Dir / "card.img.gz")), 0);
    }
    std::string Env() const
    {
        return "DRIVEWRIGHT_DRIVES=" + ShellQuote("C=" + (Dir / "c.img") + ",size=1M,type=fixed;F=" + (Dir / "f.img"));
    }
    // The last line of stderr: the message scripts read.
    static std::string LastLine(const std::string& text)
    {
        const auto end = text.find_last_not_of('\n');
        if (end == std::string::npos)
            return {};
        const auto start = text.rfind('\n', end);
        return text.substr(start == std::string::npos ? 0 : start + 1, end - (start == std::string::npos ? 0 : start + 1) + 1);
    }

    TTempDir Dir;
    const TBytes Old = PatternBytes(kDriveBytes, 9);
    const TBytes Image = PatternBytes(300000, 4);
};

// A pipe has no size: the image is copied until it ends, whatever it holds.
TEST_F(CliInputs, ARestoreFromAPipeWritesTheWholeImage)
{
    for (const std::string image : {"card.img", "card.img.gz"}) {
        WriteFileBytes(Dir / "f.img", Old);
        const std::string options = image == "card.img" ? "" : " --decompress";
        const auto run = RunCliSplit("restore /dev/stdin F --yes" + options + " < " + ShellQuote(Dir / image), "", Env());
        ASSERT_EQ(run.Status, 0) << image << ": " << run.Stderr;
        TBytes expected = Image;
        expected.insert(expected.end(), Old.begin() + Image.size(), Old.end());
        EXPECT_EQ(ReadFileBytes(Dir / "f.img"), expected) << image;
    }
}

TEST_F(CliInputs, SpecialFilesAndEmptyImagesFailWithTheirCause)
{
    WriteFileBytes(Dir / "empty.img", {});
    WriteFileBytes(Dir / "empty.gz", {});
    WriteFileBytes(Dir / "random.bin", PatternBytes(65536, 5));
    const struct {
        std::string Arguments, Message;
    } cases[] = {
        {"restore /dev/null F", "Unable to read data from input"},
        {"restore " + ShellQuote(Dir / "empty.img") + " F", "Unable to read data from input"},
        {"restore /dev/zero F", "Unable to write data to output"}, // the drive ends first
        {"restore " + ShellQuote(Dir / "empty.gz") + " F", "Stream error"},
        {"copy /dev/null " + ShellQuote(Dir / "out") + " --decompress", "Stream error"},
        {"restore /dev/stdin F --decompress < " + ShellQuote(Dir / "random.bin"), "Data error"},
    };
    for (const auto& c : cases) {
        WriteFileBytes(Dir / "f.img", Old);
        const auto run = RunCliSplit(c.Arguments + " --yes", "", Env());
        EXPECT_EQ(run.Status, 1) << c.Arguments << "\n" << run.Stderr;
        EXPECT_EQ(LastLine(run.Stderr), c.Message) << c.Arguments;
        EXPECT_EQ(run.Stdout.find("completed successfully"), std::string::npos) << c.Arguments;
        if (c.Message != "Unable to write data to output") {
            EXPECT_EQ(ReadFileBytes(Dir / "f.img"), Old) << c.Arguments << ": nothing may be written";
        }
    }
}

TEST_F(CliInputs, BufferSizesOutsideOneByteToOneGiBAreRefused)
{
    for (const std::string buffer : {"0", "-1", "4G", "1T", "1025M"}) {
        const auto run = RunCliSplit("copy " + ShellQuote(Dir / "card.img") + " " + ShellQuote(Dir / "out") +
                                         " --buffer " + buffer + " --yes",
                                     "", "");
        EXPECT_EQ(run.Status, 2) << buffer;
        EXPECT_EQ(run.Stderr, "The buffer size must be between 1 byte and 1 GiB.\n") << buffer;
        EXPECT_FALSE(FileExists(Dir / "out"));
    }
}

// A mistyped device must not become a file in /dev, and an offset that
// cannot be reached is refused the same way compressed or not.
TEST_F(CliInputs, MissingDevicesAndBadOffsetsAreRefusedWithTheirCause)
{
    const std::string missing = "/dev/dw-no-such-device-" + std::to_string(::getpid());
    for (const std::string options : {"", " --compress Fastest"}) {
        const auto run = RunCliSplit("copy " + ShellQuote(Dir / "card.img") + " " + missing + options + " --yes", "", "");
        EXPECT_EQ(run.Status, 1) << run.Stderr;
        EXPECT_EQ(LastLine(run.Stderr), "Can't open destination");
        EXPECT_NE(run.Stderr.find("drivewright-cli: " + missing + ": No such file or directory\n"), std::string::npos)
            << "the cause comes on the line before: " << run.Stderr;
        EXPECT_FALSE(FileExists(missing));

        const auto offset = RunCliSplit("copy " + ShellQuote(Dir / "card.img") + " " + ShellQuote(Dir / "out") +
                                            " --offset -1" + options + " --yes",
                                        "", "");
        EXPECT_EQ(offset.Status, 1) << offset.Stderr;
        EXPECT_EQ(LastLine(offset.Stderr), "Can't open destination") << options;
    }
}

TEST_F(CliInputs, DriveFieldsCannotBreakTheListsLines)
{
    const std::string env = "DRIVEWRIGHT_DRIVES=" + ShellQuote("E=" + (Dir / "card.img") + ",label=A\tB\nC\\D");
    const auto run = RunCliSplit("drives", "", env);
    ASSERT_EQ(run.Status, 0) << run.Stderr;
    EXPECT_EQ(run.Stdout, "E: [292 KB] A\\x09B\\x0aC\\\\D\t" + (Dir / "card.img") + "\n");
}

TEST_F(CliInputs, VersionAndAnAnswerThatNeverComes)
{
    const auto version = RunCliSplit("--version", "", "");
    EXPECT_EQ(version.Status, 0);
    EXPECT_EQ(version.Stdout.rfind("drivewright-cli ", 0), 0u) << version.Stdout;

    const auto run = RunCliSplit("restore " + ShellQuote(Dir / "card.img") + " F", "", Env());
    EXPECT_EQ(run.Status, 2);
    EXPECT_NE(run.Stderr.find("[y/N] \ndrivewright-cli: no answer, nothing written\n"), std::string::npos) << run.Stderr;
    EXPECT_EQ(ReadFileBytes(Dir / "f.img"), Old);
}

} // namespace
