#pragma once
// Messages and questions through the engine host, and the small helpers the
// file dialogs use. Every message of the program goes through
// ShowMessageDialog, which reflows the text and hands it to the host (a Qt
// message box in the desktop program, the terminal on the command line, a
// script in tests); no window is made here.
#include "engine/EngineHost.h"

#include <string>

enum TOSVersionClass { osWin95, osWin98, osWinMe, osWinNT, osWin2000, osWinXP, osWin2003, osWinVista };

// Classes of the running system. This program always runs on a modern
// system in that sense, so texts are reflowed as the dialogs wrap them.
TOSVersionClass ClassifyOSVersion();
bool RunningOnVistaOrNewer();

// Joins the lines of each paragraph and keeps one blank line between
// paragraphs ("\r\n\r\n"); unchanged on older systems.
std::string UnwrapMessageText(const std::string& text);

// Shows text with the type's title and icon and the given buttons; returns
// the pressed button (1 OK, 2 Cancel, 4 Retry, 6 Yes, 7 No).
int ShowMessageDialog(const std::string& text, TMsgDlgType type, TMsgDlgButtons buttons, int helpContext = 0);
// The same with the button that Enter presses. Without one, a question that
// offers No has No as its default, so Enter never overwrites a drive; a
// question whose Yes keeps the data safe names Yes.
int ShowMessageDialog(const std::string& text, TMsgDlgType type, TMsgDlgButtons buttons, int helpContext,
                      TMsgDlgBtn defaultButton);

// The same with a note beside the text, such as what a restore left aside
// (the details of the desktop program's box).
int ShowMessageDialogWithDetail(const std::string& text, TMsgDlgType type, TMsgDlgButtons buttons,
                                const std::string& detail);

// The title a message of this type carries.
std::string MessageDialogTitle(TMsgDlgType type);

std::string GetWorkingDirectory();
void SetWorkingDirectory(const std::string& path);

// How a file dialog is prepared from a path: an existing folder opens with
// no file name; otherwise the name is the part after the last separator and
// the folder what comes before it (separator included).
struct TFileDialogStart {
    std::string FileName;
    std::string InitialDir;
};
TFileDialogStart SplitDialogPath(const std::string& path);
