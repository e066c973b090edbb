#include "ui/KivFrames.h"

#include "ui/ErrorBox.h"

#include <exception>

TKivFrame::TKivFrame(QWidget* parent) : QWidget(parent) {}

void TKivFrame::Loaded()
{
    if (OnLoaded)
        OnLoaded(this);
}

void TKivFrame::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    if (!OnShow)
        return;
    // The frame is shown from inside Qt's own show sequence; a failing
    // handler is reported here and the sequence completes.
    try {
        OnShow(this);
    } catch (const std::exception& error) {
        HandleException(error.what());
    } catch (...) {
        HandleException(tr("Unknown error").toStdString());
    }
}
