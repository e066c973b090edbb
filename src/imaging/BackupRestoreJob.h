#pragma once
// The checks, questions and results of a backup or restore, shared by the
// dialog and the command line so both say exactly the same.
#include <string>
#include <vector>

// Every failing check's message, in order (both checks always run).
std::vector<std::string> ValidateBackupRestore(bool restoreMode, bool driveChosen, const std::string& fileName);

// The question asked before a volume is read into, or written from, fileName.
std::string BackupRestoreConfirmationText(bool restoreMode, char letter, const std::string& fileName);

// "Backup completed successfully." or "Restore completed successfully."
std::string BackupRestoreCompletedText(bool restoreMode);

// The extension of a file name from its last "." on (empty when none), as the
// ".gz" rules compare it: case-sensitive.
std::string FileExtensionOf(const std::string& fileName);
