#include "erase/EraseJob.h"

#include <array>

namespace {

constexpr std::array<const char*, kShredMethodCount> kShortNames{"zeros", "ones", "random", "rcmp",
                                                                 "dod-e", "dod-ece", "gutmann"};

} // namespace

std::optional<std::string> ValidateErase(const TEraseChoice& choice)
{
    if (!choice.DriveChosen)
        return "Please select which drive you wish to overwrite.";
    if (!choice.EntireDrive && !choice.FreeSpace)
        return "Please specify whether you wish to destroy the entire contents of the drive selected, or just it's "
               "unused storage.";
    if (choice.FreeSpace && !choice.UnusedStorage && !choice.FileSlack)
        return "Please select which unused areas of the drive you would like to overwrite from the checkboxes shown";
    if (choice.Passes <= 0)
        return "Please specify a number of passes greater than zero.";
    return std::nullopt;
}

int64_t ShownPasses(TShredMethod method, int64_t userPasses)
{
    const int32_t fixed = MethodPassCounts[static_cast<size_t>(method)];
    return fixed > 0 ? fixed : userPasses;
}

std::string EraseConfirmationText(char letter)
{
    return std::string("WARNING:\r\n\r\nThe option you have selected will DESTROY all data on the drive ") + letter +
           ":" + "\r\n" + "\r\n" + "Are you sure you wish to proceed?";
}

TShredOutcome RunErase(TShredder& shredder, char letter, const TEraseChoice& choice)
{
    if (choice.EntireDrive)
        return shredder.DestroyDevice(std::string("\\\\.\\") + letter + ":", false, false);
    TShredOutcome outcome = soSuccess;
    if (choice.UnusedStorage)
        outcome = shredder.DestroyFreeSpace(letter, false);
    if (outcome == soSuccess && choice.FileSlack)
        outcome = shredder.DestroyFileSlack(letter, false);
    return outcome;
}

TEraseOutcomeMessage EraseOutcomeMessage(TShredOutcome outcome, bool entireDrive)
{
    if (outcome == soSuccess)
        return {"Overwrite complete.", mtInformation};
    if (outcome == soCancelled)
        return {"Operation canceled.", mtInformation};
    return {std::string("Unable to complete overwrite.\r\n\r\n") +
                (entireDrive ? "Please ensure that no files are open on this drive, or applications using it"
                             : "Please ensure this drive is formatted."),
            mtWarning};
}

std::optional<TShredMethod> MethodOfName(const std::string& name)
{
    if (const auto method = MethodOfTitle(name))
        return method;
    for (size_t i = 0; i < kShortNames.size(); ++i)
        if (name == kShortNames[i])
            return static_cast<TShredMethod>(i);
    return std::nullopt;
}

std::string MethodShortName(TShredMethod method)
{
    const auto index = static_cast<size_t>(method);
    return index < kShortNames.size() ? kShortNames[index] : "";
}
