#pragma once
// Base of the program's embedded frames (groups of controls reused on
// several forms), with notify events for loading and showing.
#include "ui/KivEvents.h"

#include <QWidget>

class TKivFrame : public QWidget {
    Q_OBJECT
public:
    explicit TKivFrame(QWidget* parent = nullptr);

    TNotifyEvent OnLoaded;
    TNotifyEvent OnShow;

protected:
    // A derived frame calls this once its controls are built.
    void Loaded();
    void showEvent(QShowEvent* event) override;
};
