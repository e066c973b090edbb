#pragma once
#include "storage/DriveList.h"

#include <QtCore/qnamespace.h>

#include <string>

class QComboBox;
class QString;

// Replaces the combo's items with the removable drive list ("E: [7 GB]
// PHOTOS"); no item is selected afterwards, and an empty list shows
// "No removable drive" (short enough for the erase dialog's narrow list).
// The chosen drive is described to screen readers by its letter, size and
// label. From then on the list follows
// the drives that come and go (TDriveHotPlug) while the combo lives,
// keeping the chosen drive selected by its identity, whatever letter it
// gets, or selecting none once it has gone.
void FillRemovableDriveList(QComboBox* combo);

// Fills the list again, keeping the selection as described above.
void RefreshRemovableDriveList(QComboBox* combo);

// The item role that holds a drive's identity (a QByteArray).
constexpr int kDriveIdentityRole = Qt::UserRole + 1;

// The drive of the combo's selected item: its letter and identity now.
TDriveChoice ChosenDrive(const QComboBox* combo);

// A drive's text as a list shows it. A volume label (or another name the
// system holds) may contain any byte: control characters, line and paragraph
// separators and explicit direction controls are shown as escapes ("\t",
// "\n", "\r", "\x1b", "\u202e"), which every font can draw, so a label can
// never split an item into lines or columns or turn the rest of it around.
QString PrintableText(const std::string& text);

// What a screen reader says of a drive list item: "Drive E:, size 7 GB,
// label PHOTOS".
QString DriveDescription(const QString& itemText);

// Every item of the combo's list is this many pixels high.
void SetComboItemHeight(QComboBox* combo, int pixels);
