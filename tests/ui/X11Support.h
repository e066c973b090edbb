#pragma once
// What the tests under Xvfb read from the X server, and how they act on it
// as a user would: window properties as window managers see them, openbox
// started for a test run, and pointer clicks sent through XTEST (xdotool),
// which pass through the X server like a real mouse's.
#include <QList>
#include <QString>

#include <memory>
#include <optional>

#include <xcb/xcb.h>

class QProcess;
class QTemporaryDir;
class QWidget;

namespace x11test {

xcb_atom_t Atom(const char* name);
// The window's _NET_WM_NAME as the X server holds it for window managers.
QString TitleBarText(QWidget* window);
// The widths of the pictures in the window's _NET_WM_ICON.
QList<int> WindowIconWidths(QWidget* window);
// The X window a widget's window is shown in.
xcb_window_t XWindowOf(QWidget* widget);
// WM_TRANSIENT_FOR: the window it belongs to, or XCB_WINDOW_NONE.
xcb_window_t TransientFor(QWidget* window);
// The window manager's _NET_ACTIVE_WINDOW: the window with the focus.
xcb_window_t ActiveWindow();
// _NET_CLIENT_LIST_STACKING, bottom to top.
QList<xcb_window_t> StackingOrder();
// Whether the window manager stacks `upper` above `lower`.
bool StackedAbove(QWidget* upper, QWidget* lower);

// Without an X display: the exit status of a test program that cannot run
// (77, a skip, with the reason on stderr; 1 under CI, which must run it).
// Call before the application object is made.
std::optional<int> ExitWithoutDisplay();

// Why the window manager tests cannot run here (no display, no openbox, no
// xdotool), or nullopt.
std::optional<QString> WindowManagerUnavailable();

// Openbox on the test's display for the object's life, with Debian's
// default configuration: no session, and nothing of the user's read or
// written (its home is a temporary folder).
class TOpenbox {
public:
    TOpenbox();
    ~TOpenbox();
    TOpenbox(const TOpenbox&) = delete;
    TOpenbox& operator=(const TOpenbox&) = delete;
    // Empty once it manages the screen; else why not.
    const QString& Failure() const { return FFailure; }

private:
    std::unique_ptr<QProcess> FProcess;
    std::unique_ptr<QTemporaryDir> FHome;
    QString FFailure;
};

// Starts openbox where the window manager tests can run (they skip
// elsewhere); false, with the reason on stderr, when it would not start.
bool StartOpenboxWhereAvailable(std::optional<TOpenbox>& openbox);

// A left click in the middle of the widget through XTEST, as the window
// system sees a real mouse: it lands on whatever is in front there. Returns
// the failure, or an empty text.
QString RealClick(QWidget* widget);
// The pointer moved to the middle of the widget the same way, no click.
QString RealPointAt(QWidget* widget);
// A key pressed and released through XTEST (xdotool's name, "Escape"): it
// goes to the window that has the focus.
QString RealKey(const QString& key);

// Saves the whole screen, window manager's frames included, as
// $DW_SCREENSHOT_DIR/name.png when that variable is set.
void SaveScreen(const QString& name);

} // namespace x11test
