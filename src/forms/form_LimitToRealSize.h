#pragma once
// Asks how a fake card is to be limited to its real size: the file system
// and its label. The limit itself runs as a job from the verify dialog.
#include "ui/KivForms.h"
#include "verify/LimitToRealSize.h"

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;

class TfrmLimitToRealSize : public TKivForm {
    Q_OBJECT
public:
    TfrmLimitToRealSize(QWidget* parent, char letter);

    QLabel* lbExplain;
    QLabel* lbFileSystem;
    QComboBox* cbFileSystem;
    QLabel* lbLabel;
    QLineEdit* edLabel;
    QLabel* lbProblem;
    QPushButton* pbOK;
    QPushButton* pbCancel;

    // The choice made; valid once accepted.
    TLimitFs FileSystem() const;
    std::string Label() const;

private:
    void pbOKClick();
};

// Shows the dialog; true, with the file system and label in choice, on OK.
bool AskLimitToRealSize(QWidget* parent, char letter, TLimitChoice& choice);
