/*
 * Reads window properties from the X server over Qt's own xcb connection, and acts on the display
 * through openbox and xdotool. Every reader takes the connection from the application's native X11
 * interface, interns the property name with Atom, fetches the reply through Property and, for
 * window lists, decodes 32-bit items through Longs. Without an X11 connection they return an empty
 * or none value. TOpenbox runs openbox under a temporary home and polls until a probe window
 * appears in the managed client list. The Real functions run xdotool and return its error text,
 * empty when it succeeded.
 */
#include "X11Support.h"

#include "support/TestSupport.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QPixmap>
#include <QProcess>
#include <QScreen>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QWidget>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace x11test {

namespace {

using TReply = std::unique_ptr<xcb_get_property_reply_t, decltype(&std::free)>;

// Null when the application runs on a platform plugin other than X11.
xcb_connection_t* Connection()
{
    auto* x11 = qApp->nativeInterface<QNativeInterface::QX11Application>();
    return x11 ? x11->connection() : nullptr;
}

xcb_window_t Root()
{
    xcb_connection_t* connection = Connection();
    if (!connection)
        return XCB_WINDOW_NONE;
    // Takes the root of the first screen the server's setup lists.
    return xcb_setup_roots_iterator(xcb_get_setup(connection)).data->root;
}

// xcb_get_property counts its length in 32-bit units, so the default of 1024 reads up to 4096
// bytes. The reply is freed with std::free, and it is null on any error or without a connection.
TReply Property(xcb_window_t window, const char* name, xcb_atom_t type, uint32_t longs = 1024)
{
    xcb_connection_t* connection = Connection();
    if (!connection || window == XCB_WINDOW_NONE)
        return TReply(nullptr, &std::free);
    // A delete flag of 0 leaves the property on the window, and reading starts at offset 0.
    const auto cookie = xcb_get_property(connection, 0, window, Atom(name), type, 0, longs);
    return TReply(xcb_get_property_reply(connection, cookie, nullptr), &std::free);
}

QList<uint32_t> Longs(xcb_window_t window, const char* name, xcb_atom_t type)
{
    QList<uint32_t> values;
    const TReply reply = Property(window, name, type);
    // A missing property comes back with format 0, which gives an empty list.
    if (!reply || reply->format != 32)
        return values;
    const auto* data = static_cast<const uint32_t*>(xcb_get_property_value(reply.get()));
    // The value length is in bytes, so two window ids occupy 8 bytes and give 2 items.
    for (int i = 0; i < xcb_get_property_value_length(reply.get()) / 4; ++i)
        values << data[i];
    return values;
}

} // namespace

// With only_if_exists set to 0, the server creates an atom it does not know yet. Each call is a
// blocking round trip, and XCB_ATOM_NONE comes back without a connection or on error.
xcb_atom_t Atom(const char* name)
{
    xcb_connection_t* connection = Connection();
    if (!connection)
        return XCB_ATOM_NONE;
    const auto cookie = xcb_intern_atom(connection, 0, static_cast<uint16_t>(std::strlen(name)), name);
    std::unique_ptr<xcb_intern_atom_reply_t, decltype(&std::free)> reply(
        xcb_intern_atom_reply(connection, cookie, nullptr), &std::free);
    return reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
}

xcb_window_t XWindowOf(QWidget* widget)
{
    // winId makes Qt create the native window if it has none yet.
    return static_cast<xcb_window_t>(widget->window()->winId());
}

QString TitleBarText(QWidget* window)
{
    // Pending events are handled first, so changes Qt has queued for the window are processed
    // before the read.
    QCoreApplication::processEvents();
    // The parenthesised texts keep each failure distinguishable from a real title in a comparison.
    if (!Connection())
        return "(not on X11)";
    const TReply reply = Property(XWindowOf(window), "_NET_WM_NAME", Atom("UTF8_STRING"));
    if (!reply)
        return "(no reply)";
    return QString::fromUtf8(static_cast<const char*>(xcb_get_property_value(reply.get())),
                             xcb_get_property_value_length(reply.get()));
}

QList<int> WindowIconWidths(QWidget* window)
{
    QCoreApplication::processEvents();
    QList<int> widths;
    // 1 << 20 units leave room for several sizes: a 48 by 48 picture alone takes 2 + 2304 units.
    const TReply reply = Property(XWindowOf(window), "_NET_WM_ICON", XCB_ATOM_CARDINAL, 1 << 20);
    if (!reply || reply->format != 32)
        return widths;
    // Each picture: width, height, then its pixels.
    const auto* data = static_cast<const uint32_t*>(xcb_get_property_value(reply.get()));
    const size_t count = static_cast<size_t>(xcb_get_property_value_length(reply.get())) / 4;
    // The next picture starts at at + 2 + width * height. With 16 by 16 and 32 by 32, they start
    // at 0 and 258. The loop stops once fewer than two units remain for a header.
    for (size_t at = 0; at + 2 <= count; at += 2 + size_t(data[at]) * data[at + 1])
        widths << int(data[at]);
    return widths;
}

xcb_window_t TransientFor(QWidget* window)
{
    const QList<uint32_t> owner = Longs(XWindowOf(window), "WM_TRANSIENT_FOR", XCB_ATOM_WINDOW);
    return owner.isEmpty() ? xcb_window_t(XCB_WINDOW_NONE) : owner.first();
}

xcb_window_t ActiveWindow()
{
    // Set on the root window by the window manager, so the list is empty without one.
    const QList<uint32_t> active = Longs(Root(), "_NET_ACTIVE_WINDOW", XCB_ATOM_WINDOW);
    return active.isEmpty() ? xcb_window_t(XCB_WINDOW_NONE) : active.first();
}

QList<xcb_window_t> StackingOrder()
{
    return Longs(Root(), "_NET_CLIENT_LIST_STACKING", XCB_ATOM_WINDOW);
}

bool StackedAbove(QWidget* upper, QWidget* lower)
{
    const QList<xcb_window_t> order = StackingOrder();
    const qsizetype up = order.indexOf(XWindowOf(upper));
    const qsizetype down = order.indexOf(XWindowOf(lower));
    // A higher index is higher in the stack. A window missing from the list gives false.
    return up >= 0 && down >= 0 && up > down;
}

std::optional<int> ExitWithoutDisplay()
{
    // Only an empty or unset DISPLAY counts. A set DISPLAY returns nullopt whether or not a server
    // answers there.
    if (!qEnvironmentVariableIsEmpty("DISPLAY"))
        return std::nullopt;
    const char* why = "no X display (install xvfb-run, or run under a desktop session)";
    if (testsupport::InCI()) {
        std::fprintf(stderr, "CI must run this test, but: %s\n", why);
        return 1;
    }
    std::fprintf(stderr, "skipped: %s\n", why);
    return 77;
}

std::optional<QString> WindowManagerUnavailable()
{
    if (qEnvironmentVariableIsEmpty("DISPLAY"))
        return QString("no X display (xvfb-run is missing)");
    // DISPLAY is checked first, then openbox, then xdotool, and the first missing one is reported.
    for (const char* program : {"openbox", "xdotool"})
        if (QStandardPaths::findExecutable(program).isEmpty())
            return QString("%1 is not installed (tools/install-deps.sh installs it)").arg(program);
    return std::nullopt;
}

TOpenbox::TOpenbox() : FProcess(std::make_unique<QProcess>()), FHome(std::make_unique<QTemporaryDir>())
{
    // HOME and the XDG folders all point into the temporary folder, so openbox reads and writes
    // its settings only there.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    const QString home = FHome->path();
    environment.insert("HOME", home);
    environment.insert("XDG_CONFIG_HOME", home + "/config");
    environment.insert("XDG_CACHE_HOME", home + "/cache");
    environment.insert("XDG_DATA_HOME", home + "/data");
    FProcess->setProcessEnvironment(environment);
    // openbox's stderr reaches the test output, while its stdout stays with the QProcess.
    FProcess->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    FProcess->start("openbox", {"--sm-disable"});
    if (!FProcess->waitForStarted(10000)) {
        FFailure = "openbox did not start: " + FProcess->errorString();
        return;
    }
    // It announces itself on the root window early in its start, and may
    // lose a window mapped before it is done: it is ready once it has taken
    // a window of ours in.
    const auto managing = [] { return !Longs(Root(), "_NET_SUPPORTING_WM_CHECK", XCB_ATOM_WINDOW).isEmpty(); };
    QWidget probe;
    probe.resize(40, 40);
    QElapsedTimer clock;
    clock.start();
    // Polls every 50 ms for up to 20 seconds.
    while (clock.elapsed() < 20000) {
        if (FProcess->state() != QProcess::Running) {
            FFailure = "openbox ended at once";
            return;
        }
        if (managing()) {
            probe.show();
            // The probe must be exposed within 1 second and listed as a client. Otherwise it is
            // hidden and mapped again on a later pass, in case openbox lost it during its start.
            if (QTest::qWaitForWindowExposed(&probe, 1000) && !Longs(Root(), "_NET_CLIENT_LIST", XCB_ATOM_WINDOW).isEmpty())
                return;
            probe.hide();
        }
        QTest::qWait(50);
    }
    FFailure = "openbox does not manage the screen";
}

TOpenbox::~TOpenbox()
{
    if (FProcess->state() == QProcess::Running) {
        // Asks openbox to end and kills it after 5 seconds. The second wait then collects the
        // killed process.
        FProcess->terminate();
        if (!FProcess->waitForFinished(5000))
            FProcess->kill();
        FProcess->waitForFinished(5000);
    }
}

bool StartOpenboxWhereAvailable(std::optional<TOpenbox>& openbox)
{
    // True with no openbox made, because the window manager tests skip here. A caller tells the
    // two true cases apart by openbox.has_value().
    if (WindowManagerUnavailable())
        return true;
    openbox.emplace();
    if (openbox->Failure().isEmpty())
        return true;
    std::fprintf(stderr, "%s\n", qPrintable(openbox->Failure()));
    return false;
}

namespace {

QString RunXdotool(const QStringList& arguments)
{
    QProcess xdotool;
    xdotool.start("xdotool", arguments);
    // A failure is a run that does not finish within 10 seconds, crashes or exits nonzero. Its
    // stderr is appended to the message.
    if (!xdotool.waitForFinished(10000) || xdotool.exitStatus() != QProcess::NormalExit || xdotool.exitCode() != 0)
        return "xdotool failed: " + xdotool.errorString() + " " + QString::fromLocal8Bit(xdotool.readAllStandardError());
    return {};
}

QStringList MoveTo(QWidget* widget)
{
    // The point is relative to the top-level window, because --window moves the pointer relative
    // to that X window. --sync waits until the pointer has actually moved.
    const QPoint at = widget->mapTo(widget->window(), widget->rect().center());
    return {"mousemove", "--sync", "--window", QString::number(XWindowOf(widget)), QString::number(at.x()),
            QString::number(at.y())};
}

} // namespace

QString RealClick(QWidget* widget)
{
    // Button 1 is the left button.
    return RunXdotool(MoveTo(widget) + QStringList{"click", "1"});
}

QString RealPointAt(QWidget* widget)
{
    return RunXdotool(MoveTo(widget));
}

QString RealKey(const QString& key)
{
    return RunXdotool({"key", key});
}

void SaveScreen(const QString& name)
{
    const QString dir = qEnvironmentVariable("DW_SCREENSHOT_DIR");
    // Without the variable, nothing is grabbed or written.
    if (dir.isEmpty())
        return;
    // The root window: what the X server shows, frames and all.
    QGuiApplication::primaryScreen()->grabWindow(0).save(dir + "/" + name + ".png");
}

} // namespace x11test
