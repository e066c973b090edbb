#pragma once
class QString;
class QWidget;

// Enables or disables a control with everything inside it, so that a
// dialog can grey itself out while an operation runs and come back after.
// Forms, panels (plain QFrames) and tab widgets stay enabled themselves, so
// the tabs can still be switched; tab pages do not. Edits, combo boxes
// and spin edits change their background with the state; a rich edit stays
// enabled but read-only, so a finished report can still be scrolled. With
// includeLabels, the labels that name the control as their buddy follow it.
void SetControlTreeEnabled(QWidget* control, bool enable, bool includeLabels);

// A caption as a screen reader says it: without its mnemonic marker
// ("&Drive" is "Drive", "A && B" is "A & B"). For controls that a radio
// button or check box names, since only a label can be their buddy.
QString PlainCaption(const QString& caption);
