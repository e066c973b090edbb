#pragma once
// A notify event of the user-interface library: a callable bound by the form
// that owns the control, called with the control that fired it.
#include <functional>

class QObject;

using TNotifyEvent = std::function<void(QObject* sender)>;
