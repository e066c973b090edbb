#pragma once
// Base of the program's own windows: button-face background, the forms'
// font, placed at the centre of the screen.
#include <QDialog>
#include <QFont>

#include <functional>
#include <initializer_list>

class QPushButton;

class TKivForm : public QDialog {
    Q_OBJECT
public:
    explicit TKivForm(QWidget* parent = nullptr);

    // The font of a form that sets none of its own: MS Sans Serif, 11 pixels
    // high at 96 dpi, or the sans-serif face the desktop puts in its place.
    static QFont DesignFont();

protected:
    void showEvent(QShowEvent* event) override;
    // Runs each time the program shows the form. A window the user restores
    // from its minimised state is not shown anew, so it keeps its state.
    virtual void FormShow() {}

private:
    bool FPlaced = false;
};

// Names each control after the label that is its buddy, for screen readers;
// every form does it each time it is shown, once its captions are set.
void NameControlsByTheirLabels(QWidget* form);

// Gives the buttons of a row one width: the designed one, or more where a
// translated caption needs it.
void WidenToCaptions(std::initializer_list<QPushButton*> buttons, int designWidth);

// Gives a control its design name, which people and tests find it by.
template <class T>
T* Named(T* control, const char* name)
{
    control->setObjectName(name);
    return control;
}

// A form is busy for the length of an operation: busy is set and the
// controls updated, and on every path out both are undone.
class TBusyScope {
public:
    TBusyScope(bool& busy, std::function<void()> updateControls)
        : FBusy(busy), FUpdateControls(std::move(updateControls))
    {
        FBusy = true;
        FUpdateControls();
    }
    ~TBusyScope()
    {
        FBusy = false;
        FUpdateControls();
    }
    TBusyScope(const TBusyScope&) = delete;
    TBusyScope& operator=(const TBusyScope&) = delete;

private:
    bool& FBusy;
    std::function<void()> FUpdateControls;
};
