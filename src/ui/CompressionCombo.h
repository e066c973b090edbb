#pragma once
// A drop-down list of compression levels by their display names, as the
// imaging dialogs show them.
#include "compression/CompressionLevel.h"

class QComboBox;

// Replaces the items with the level names in level order, from "None" on
// or from "Fastest" on.
void FillCompressionLevelCombo(QComboBox* combo, bool withNone);
// Selects the item showing the level's name; none when it is not listed.
void SelectCompressionLevelIn(QComboBox* combo, TCompressionLevel level);
// The level the selected item names; "None" when it names none.
TCompressionLevel SelectedCompressionLevelIn(const QComboBox* combo);
