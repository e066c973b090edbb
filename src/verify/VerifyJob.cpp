#include "verify/VerifyJob.h"

#include "storage/KivError.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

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

void SaveVerifyReport(const std::string& fileName, const std::vector<std::string>& lines)
{
    const auto fail = [&](int error) {
        throw EKivError("Unable to save the report to " + fileName + ": " + std::strerror(error));
    };
    std::FILE* file = std::fopen(fileName.c_str(), "w");
    if (!file)
        fail(errno);
    for (const auto& line : lines) {
        if (std::fputs(line.c_str(), file) < 0 || std::fputc('\n', file) == EOF) {
            const int error = errno;
            std::fclose(file);
            fail(error);
        }
    }
    if (std::fclose(file) != 0)
        fail(errno);
}
