#pragma once
#include <string>

class QComboBox;
class QString;

// Replaces the combo's items with the removable drive list ("E: [7 GB]
// PHOTOS"); no item is selected afterwards.
void FillRemovableDriveList(QComboBox* combo);

// A drive's text as a list shows it. A volume label (or another name the
// system holds) may contain any byte: control characters, line and paragraph
// separators and explicit direction controls are shown as escapes ("\t",
// "\n", "\r", "\x1b", "\u202e"), which every font can draw, so a label can
// never split an item into lines or columns or turn the rest of it around.
QString PrintableText(const std::string& text);

// Every item of the combo's list is this many pixels high.
void SetComboItemHeight(QComboBox* combo, int pixels);
