#pragma once
// Open and save dialogs that can put the process's current directory back
// after they close. The dialog itself is Qt's; how it is run can be replaced
// so tests answer it like a user without waiting for a real window.
#include <functional>
#include <string>

class QFileDialog;

enum TOpenOption : unsigned {
    ofPathMustExist = 1,
    ofFileMustExist = 2,
};

class TKivOpenDialog {
public:
    virtual ~TKivOpenDialog() = default;

    std::string FileName;
    std::string InitialDir;
    std::string Filter; // "description|pattern|description|pattern"
    int FilterIndex = 1; // 1-based
    std::string DefaultExt; // without the dot
    unsigned Options = 0;
    bool PreserveCWD = true;

    virtual bool IsSaveDialog() const { return false; }

    // Shows the dialog; true when the user chose a file (FileName then holds it).
    // Without an InitialDir it opens in the folder of the file last chosen
    // in this run, or in the home folder, and InitialDir then names it.
    bool Execute();

    // Runs a dialog modally; returns true when a file was chosen. Tests install
    // a script here; nullptr restores Qt's dialog.
    using TRunner = std::function<bool(TKivOpenDialog& dialog)>;
    static void SetRunner(TRunner runner);
};

class TKivSaveDialog : public TKivOpenDialog {
public:
    bool IsSaveDialog() const override { return true; }
};

// Presets a dialog from a path: an existing folder opens there with no file
// name, a file path opens in its folder with the name filled in. An open
// dialog then insists on an existing file.
void PrepareFileDialog(TKivOpenDialog& dialog, const std::string& path);

// One filter of "description|pattern;pattern" as Qt reads it: "description
// (pattern pattern)". "*.*" means every file, with or without a dot: "*".
std::string QtNameFilterOf(const std::string& description, const std::string& patterns);

// Qt's dialog as Execute shows it: mode, filters (each listed by its
// description alone), start folder and name, default extension, and room
// enough for the names, sizes and types of image files.
void SetUpQtFileDialog(QFileDialog& qt, const TKivOpenDialog& dialog);
