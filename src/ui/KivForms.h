#pragma once
// Base of the program's own windows: button-face background, the
// application's font, placed at the centre of the screen.
#include <QDialog>

#include <functional>

class TKivForm : public QDialog {
    Q_OBJECT
public:
    explicit TKivForm(QWidget* parent = nullptr);

protected:
    void showEvent(QShowEvent* event) override;

private:
    bool FPlaced = false;
};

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
