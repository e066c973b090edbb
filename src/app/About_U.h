#pragma once
// The About box: the program's name, icon, version and what it is for, with
// a link to the project's README.
#include "ui/KivForms.h"

#include <string>

class QFrame;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class TKivURLLabel;

class TAbout_F : public TKivForm {
    Q_OBJECT
public:
    explicit TAbout_F(QWidget* parent = nullptr);

    QLabel* imIcon;
    QLabel* lblTitle;
    QLabel* lblAppID;
    QLabel* Label4;
    QPlainTextEdit* reBlub;
    QFrame* Panel1;
    QFrame* Panel2;
    TKivURLLabel* KivURLLabel1;
    // Shown, with the README's path to copy, when the desktop has no
    // program that opens it.
    QLineEdit* edReadme;
    QPushButton* pbOK;

private:
    void FormCreate();
    void FormShow() override;
    void ShowReadmePath();
};

// The README the link opens: the installed one (PREFIX/share/doc/drivewright)
// for a program in PREFIX/bin, else the copy the build puts beside the
// executable; empty when there is none.
std::string ReadmePath(const std::string& executable);

// Shows the About box modally and frees it afterwards.
void ShowAboutDialog();
