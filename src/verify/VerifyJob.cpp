#include "verify/VerifyJob.h"

#include "platform/DriveTable.h"
#include "platform/OSError.h"
#include "platform/OutputFile.h"
#include "storage/KivError.h"

#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace {

std::string UnableToSaveText(const std::string& fileName, const std::string& reason)
{
    return "Unable to save the report to " + fileName + ": " + reason;
}

} // namespace

std::optional<std::string> ValidateVerify(bool driveChosen)
{
    if (driveChosen)
        return std::nullopt;
    return "Please select which drive you wish to verify.";
}

std::string VerifyConfirmationText(char letter)
{
    return std::string("Verifying a drive's capacity involves overwriting ALL data on it, and requiring it to be "
                       "reformatted afterwards.\r\n\r\nDo you wish to verify the capacity of drive ") +
           letter + ":?";
}

std::optional<std::string> VerifyReportFileProblem(const std::string& fileName, char letter)
{
    if (const auto refusal = platform::OutputFileRefusal(fileName))
        return UnableToSaveText(fileName, *refusal);
    if (letter == 0)
        return std::nullopt;
    try {
        const platform::TDriveTable table = platform::LoadDriveTable();
        const platform::TDriveInfo* drive = table.Find(letter);
        if (drive && platform::OutputFileOnDrive(fileName, *drive))
            return UnableToSaveText(fileName, std::string("it lies on drive ") + drive->Letter +
                                                  ":, which is being verified");
    } catch (const platform::EDriveConfigError&) {
        // The run refuses such a table itself.
    }
    return std::nullopt;
}

platform::TFile OpenVerifyReportFile(const std::string& fileName)
{
    try {
        return platform::OpenOutputFile(fileName, false);
    } catch (const platform::EOutputFileError& error) {
        throw EKivError(UnableToSaveText(fileName, error.what()));
    }
}

void WriteVerifyReport(platform::TFile& file, const std::string& fileName, const std::vector<std::string>& lines)
{
    const auto fail = [&](int error) { throw EKivError(UnableToSaveText(fileName, std::strerror(error))); };
    std::string text;
    for (const auto& line : lines)
        text += line + "\n";
    if (file.Seek(0, SEEK_SET) != 0 || !file.SetEndOfFile())
        fail(errno);
    const platform::TIoResult written = file.Write(text.data(), text.size());
    if (!written.Ok())
        fail(written.Error);
    if (written.Bytes != text.size())
        fail(ENOSPC);
    // The report is the run's only record: it is on the disk before success is told.
    if (!file.Flush())
        fail(errno);
    try {
        file.Close();
    } catch (const platform::EOSError& error) {
        fail(error.ErrorCode());
    }
}

void SaveVerifyReport(const std::string& fileName, const std::vector<std::string>& lines)
{
    platform::TFile file = OpenVerifyReportFile(fileName);
    WriteVerifyReport(file, fileName, lines);
}

std::string VerifyReportFileName(char letter, double dateTime)
{
    using namespace std::chrono;
    const year_month_day date{sys_days(year(1899) / December / 30) + days(static_cast<int>(std::floor(dateTime)))};
    char text[64];
    std::snprintf(text, sizeof text, "verify-%c-%04d-%02u-%02u.txt", letter, static_cast<int>(date.year()),
                  static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()));
    return text;
}
