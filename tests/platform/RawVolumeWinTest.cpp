// The Windows volume path with the system's calls stood in for: the order of
// open, lock and dismount before a write, the refusals, the flags and the
// \\.\X: names. Real volumes cannot be opened under Wine.
#include "platform/File.h"
#include "platform/OSError.h"
#include "platform/win/RawVolume.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <vector>

using platform::win::TWin32Calls;

namespace {

// What the fake system was asked, and how it answers.
struct TFakeSystem {
    // Each fake appends a short word, so a test can compare the whole sequence of calls in order.
    std::vector<std::string> Calls;
    // A nonzero error makes that step fail with the code given; zero lets it succeed.
    DWORD OpenError = 0;
    DWORD LockError = 0;
    DWORD DismountError = 0;
    DWORD Access = 0, Share = 0, Flags = 0;
    std::wstring Name;
    // The open and control fakes set this and FakeGetLastError reads it back, so an error is
    // reported by the call that just ran.
    DWORD LastError = 0;
};
// The fakes are plain function pointers with no context argument, so they reach the fixture's
// state through this global, which is set in SetUp and cleared in TearDown.
TFakeSystem* Fake = nullptr;
// FakeCreateFile returns this handle on success, and the other fakes check that they receive
// exactly this value.
const HANDLE kVolume = reinterpret_cast<HANDLE>(0x1234);

HANDLE WINAPI FakeCreateFile(LPCWSTR name, DWORD access, DWORD share, LPSECURITY_ATTRIBUTES, DWORD, DWORD flags,
                             HANDLE)
{
    Fake->Calls.push_back("open");
    Fake->Name = name;
    Fake->Access = access;
    Fake->Share = share;
    Fake->Flags = flags;
    // LastError is set before returning so that a failed open reports OpenError through
    // GetLastError.
    Fake->LastError = Fake->OpenError;
    return Fake->OpenError ? INVALID_HANDLE_VALUE : kVolume;
}

// Lock and dismount answer with their configured error. The length is filled only when the output
// buffer has exactly GET_LENGTH_INFORMATION's size, and any other request fails with
// ERROR_INVALID_FUNCTION.
BOOL WINAPI FakeDeviceIoControl(HANDLE handle, DWORD code, LPVOID, DWORD, LPVOID out, DWORD outBytes, LPDWORD, LPOVERLAPPED)
{
    EXPECT_EQ(handle, kVolume);
    DWORD error = 0;
    if (code == FSCTL_LOCK_VOLUME) {
        Fake->Calls.push_back("lock");
        error = Fake->LockError;
    } else if (code == FSCTL_DISMOUNT_VOLUME) {
        Fake->Calls.push_back("dismount");
        error = Fake->DismountError;
    } else if (code == IOCTL_DISK_GET_LENGTH_INFO && outBytes == sizeof(GET_LENGTH_INFORMATION)) {
        Fake->Calls.push_back("length");
        static_cast<GET_LENGTH_INFORMATION*>(out)->Length.QuadPart = 31914983424;
    } else {
        Fake->Calls.push_back("control?");
        error = ERROR_INVALID_FUNCTION;
    }
    Fake->LastError = error;
    return error == 0;
}

BOOL WINAPI FakeCloseHandle(HANDLE handle)
{
    // A close on any other handle fails the test, and each close is logged so a leaked handle
    // shows in the call list.
    EXPECT_EQ(handle, kVolume);
    Fake->Calls.push_back("close");
    return TRUE;
}

DWORD WINAPI FakeGetLastError()
{
    return Fake->LastError;
}

// This is aggregate initialization, so the order follows TWin32Calls' member declarations.
const TWin32Calls kFakeCalls{FakeCreateFile, FakeDeviceIoControl, FakeCloseHandle, FakeGetLastError};

class RawVolumeTest : public ::testing::Test {
protected:
    void SetUp() override { Fake = &FSystem; }
    void TearDown() override { Fake = nullptr; }
    TFakeSystem FSystem;
};

using TCalls = std::vector<std::string>;

} // namespace

TEST_F(RawVolumeTest, AWriteLocksThenDismountsAndKeepsTheHandle)
{
    // Lower-case 'e' is opened as \\.\E:.
    const HANDLE volume = platform::win::OpenVolume('e', true, platform::win::vfNoBuffering | platform::win::vfWriteThrough,
                                                    kFakeCalls);
    EXPECT_EQ(volume, kVolume);
    // Lock comes before dismount and no close follows, so the handle stays open for the caller.
    EXPECT_EQ(FSystem.Calls, (TCalls{"open", "lock", "dismount"}));
    EXPECT_EQ(FSystem.Name, L"\\\\.\\E:");
    EXPECT_EQ(FSystem.Access, static_cast<DWORD>(GENERIC_READ | GENERIC_WRITE));
    EXPECT_EQ(FSystem.Share, static_cast<DWORD>(FILE_SHARE_READ | FILE_SHARE_WRITE));
    EXPECT_EQ(FSystem.Flags, static_cast<DWORD>(FILE_FLAG_NO_BUFFERING | FILE_FLAG_WRITE_THROUGH));
}

TEST_F(RawVolumeTest, AReadNeitherLocksNorDismounts)
{
    EXPECT_EQ(platform::win::OpenVolume('F', false, platform::win::vfNone, kFakeCalls), kVolume);
    EXPECT_EQ(FSystem.Calls, (TCalls{"open"}));
    EXPECT_EQ(FSystem.Access, static_cast<DWORD>(GENERIC_READ));
    EXPECT_EQ(FSystem.Flags, 0u);
}

// Each failing step: the error the caller sees, and that nothing after it
// happened and the handle did not leak.
TEST_F(RawVolumeTest, AFailingStepRefusesTheOpen)
{
    struct TCase {
        const char* Name;
        // A pointer to member picks which error field the case sets, so one loop covers failures
        // at open, lock and dismount.
        DWORD TFakeSystem::*Step;
        DWORD Error;
        int Errno;
        const char* Message;
        TCalls Calls;
    };
    // ERROR_ACCESS_DENIED maps to EBUSY at the lock but to EACCES at the open. A lock or dismount
    // failure ends with a close, while an open failure is followed by nothing.
    const TCase cases[] = {
        {"file open on the volume", &TFakeSystem::LockError, ERROR_ACCESS_DENIED, EBUSY, "Cannot lock the volume",
         {"open", "lock", "close"}},
        {"lock held elsewhere", &TFakeSystem::LockError, ERROR_LOCK_VIOLATION, EBUSY, "Cannot lock the volume",
         {"open", "lock", "close"}},
        {"dismount refused", &TFakeSystem::DismountError, ERROR_NOT_READY, ENODEV, "Cannot dismount the volume",
         {"open", "lock", "dismount", "close"}},
        {"no such volume", &TFakeSystem::OpenError, ERROR_FILE_NOT_FOUND, ENOENT, "Cannot open", {"open"}},
        {"not an administrator", &TFakeSystem::OpenError, ERROR_ACCESS_DENIED, EACCES, "Cannot open", {"open"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        // The reset keeps calls and errors from the previous case from carrying over.
        FSystem = TFakeSystem{};
        FSystem.*c.Step = c.Error;
        try {
            platform::win::OpenVolume('G', true, platform::win::vfNone, kFakeCalls);
            ADD_FAILURE() << "opened";
        } catch (const platform::EOSError& error) {
            EXPECT_EQ(error.ErrorCode(), c.Errno);
            EXPECT_NE(std::string(error.what()).find(c.Message), std::string::npos) << error.what();
            // The error names the volume by its \\.\G: path.
            EXPECT_EQ(error.Path(), "\\\\.\\G:");
        }
        EXPECT_EQ(FSystem.Calls, c.Calls);
    }
}

TEST_F(RawVolumeTest, TheLengthComesFromTheVolume)
{
    // The fake's length passes through unchanged, with one control call.
    EXPECT_EQ(platform::win::VolumeLength(kVolume, kFakeCalls), 31914983424);
    EXPECT_EQ(FSystem.Calls, (TCalls{"length"}));
}

TEST(VolumePathTest, OnlyTheExactFormNamesAVolume)
{
    struct TCase {
        const char* Text;
        char Letter; // 0: not a volume
    };
    // Only backslash, backslash, dot, backslash, one letter and a colon qualify, and a lower-case
    // letter comes back upper-case.
    const TCase cases[] = {
        {"\\\\.\\E:", 'E'},   {"\\\\.\\z:", 'Z'},     {"\\\\.\\E:\\", 0}, {"\\\\.\\E", 0},
        {"\\\\?\\E:", 0},     {"E:", 0},              {"\\\\.\\1:", 0},   {"\\\\.\\EF:", 0},
        {"//./E:", 0},        {"\\\\.\\PhysicalDrive1", 0},
    };
    for (const auto& c : cases) {
        // letter is reset for each case, and a rejected text must leave it 0.
        char letter = 0;
        EXPECT_EQ(platform::IsDevicePath(c.Text, &letter), c.Letter != 0) << c.Text;
        EXPECT_EQ(letter, c.Letter) << c.Text;
    }
    EXPECT_EQ(platform::win::VolumePath('q'), L"\\\\.\\Q:");
}
