#pragma once
// The About box: the program's name, icon, version and what it is for, with
// a link to the project's README.
#include "ui/KivForms.h"

class QFrame;
class QLabel;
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
    QPushButton* pbOK;

protected:

private:
    void FormCreate();
    void FormShow() override;
};

// Shows the About box modally and frees it afterwards.
void ShowAboutDialog();
