#pragma once
// Base of the program's own windows: button-face background, the
// application's font, placed at the centre of the screen.
#include <QDialog>

class TKivForm : public QDialog {
    Q_OBJECT
public:
    explicit TKivForm(QWidget* parent = nullptr);

protected:
    void showEvent(QShowEvent* event) override;

private:
    bool FPlaced = false;
};
