#pragma once
// How the desktop knows this program: its application id (the name of its
// .desktop entry, icon, AppStream metainfo and polkit action) and its icon.
class QIcon;

extern const char* const kDesktopAppId;

// The program's own icon in the sizes the desktop asks for, built into the
// executable so every window carries it, installed or not.
QIcon ProgramIcon();
