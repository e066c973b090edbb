/*
 * Routes every message and question to the engine host after reflowing its text, and supplies the
 * working-directory and path helpers the file dialogs use. All three ShowMessageDialog forms pass
 * the text through UnwrapMessageText and return what the host reports. UnwrapMessageText always
 * joins wrapped lines, because ClassifyOSVersion has a fixed answer. SplitDialogPath asks the file
 * system whether a path is an existing folder before splitting it as text.
 */
#include "engine/HostMessages.h"

#include "platform/Translation.h"

#include <cctype>
#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

// Fixed answer, so RunningOnVistaOrNewer is always true.
TOSVersionClass ClassifyOSVersion()
{
    return osWinVista;
}

bool RunningOnVistaOrNewer()
{
    return ClassifyOSVersion() == osWinVista;
}

namespace {

// Searching resumes after the inserted text, so inserted text is never matched again.
std::string ReplaceAll(std::string text, const std::string& from, const std::string& to)
{
    size_t at = 0;
    while ((at = text.find(from, at)) != std::string::npos) {
        text.replace(at, from.size(), to);
        at += to.size();
    }
    return text;
}

} // namespace

std::string UnwrapMessageText(const std::string& text)
{
    if (!RunningOnVistaOrNewer())
        return text;
    // A lone CR marks a paragraph break while the single breaks are joined.
    std::string result = ReplaceAll(text, "\r\n\r\n", "\r");
    // Order matters: paragraph breaks are parked as a lone CR so the later passes, which match
    // only CRLF, leave them. Example: "a\r\nb\r\n\r\nc" becomes "a\r\nb\rc", then "a b\rc", then
    // "a b\r\n\r\nc".
    result = ReplaceAll(result, "\r\n ", " ");
    result = ReplaceAll(result, " \r\n", " ");
    result = ReplaceAll(result, "\r\n", " ");
    return ReplaceAll(result, "\r", "\r\n\r\n");
}

std::string MessageDialogTitle(TMsgDlgType type)
{
    // mtCustom has no case of its own and gets the fixed, untranslated title below.
    switch (type) {
    case mtWarning: return Tr("Warning");
    case mtError: return Tr("Error");
    case mtInformation: return Tr("Information");
    case mtConfirmation: return Tr("Confirm");
    case mtCustom: break;
    }
    return "Drivewright";
}

int ShowMessageDialog(const std::string& text, TMsgDlgType type, TMsgDlgButtons buttons, int /*helpContext*/)
{
    return Host().ShowMessage(UnwrapMessageText(text), type, buttons);
}

int ShowMessageDialog(const std::string& text, TMsgDlgType type, TMsgDlgButtons buttons, int /*helpContext*/,
                      TMsgDlgBtn defaultButton)
{
    return Host().ShowQuestion(UnwrapMessageText(text), type, buttons, defaultButton);
}

int ShowMessageDialogWithDetail(const std::string& text, TMsgDlgType type, TMsgDlgButtons buttons,
                                const std::string& detail)
{
    return Host().ShowMessageWithDetail(UnwrapMessageText(text), type, buttons, detail);
}

// getcwd fails with ERANGE while the buffer is too short, so the buffer doubles from 4096 until
// the path fits. Any other error gives an empty string.
std::string GetWorkingDirectory()
{
    std::vector<char> buffer(4096);
    while (!::getcwd(buffer.data(), buffer.size())) {
        if (errno != ERANGE)
            return {};
        buffer.resize(buffer.size() * 2);
    }
    return buffer.data();
}

void SetWorkingDirectory(const std::string& path)
{
    (void)::chdir(path.c_str());
}

TFileDialogStart SplitDialogPath(const std::string& path)
{
    size_t first = 0, last = path.size();
    while (first < last && static_cast<unsigned char>(path[first]) <= ' ')
        ++first;
    while (last > first && static_cast<unsigned char>(path[last - 1]) <= ' ')
        --last;
    const std::string trimmed = path.substr(first, last - first);
    struct stat st {};
    if (!trimmed.empty() && ::stat(trimmed.c_str(), &st) == 0 && S_ISDIR(st.st_mode))
        return {"", trimmed};
    // '/', '\\' and ':' all separate, e.g. "/tmp/a.img" gives "a.img" and "/tmp/". A path with
    // none is all file name.
    const auto cut = trimmed.find_last_of("/\\:");
    if (cut == std::string::npos)
        return {trimmed, ""};
    return {trimmed.substr(cut + 1), trimmed.substr(0, cut + 1)};
}
