#pragma once
class QComboBox;

// Replaces the combo's items with the removable drive list ("E: [7 GB]
// PHOTOS"); no item is selected afterwards.
void FillRemovableDriveList(QComboBox* combo);
