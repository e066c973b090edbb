#pragma once
// A one-line file name edit with a square browse button beside it: the user
// types a name or picks one in the open or save dialog.
#include "ui/KivEvents.h"
#include "ui/KivFileDialogs.h"
#include "ui/KivFrames.h"

#include <string>

class QLineEdit;
class QPushButton;

enum TKivFilenamEditType { fetOpen, fetSave };

class TKivFilenameEdit : public TKivFrame {
    Q_OBJECT
public:
    explicit TKivFilenameEdit(QWidget* parent = nullptr);

    QLineEdit* edFilename;
    QPushButton* pbBrowse;

    TKivFilenamEditType FilenameEditType = fetOpen;
    std::string InitialDir;
    std::string Filter;
    int FilterIndex = 1;
    std::string DefaultExt;
    TNotifyEvent OnChange; // every change of the text, typed or set

    std::string Filename() const;
    void SetFilename(const std::string& name);
    void SetTabStop(bool tabStop);

    TKivOpenDialog& OpenDialog() { return OpenDialog1; }
    TKivSaveDialog& SaveDialog() { return SaveDialog1; }

protected:
    void resizeEvent(QResizeEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void LayoutControls();
    void edFilenameChange();
    void pbBrowseClick();
    void Browse(TKivOpenDialog& dialog);

    TKivOpenDialog OpenDialog1;
    TKivSaveDialog SaveDialog1;
};
