// SPDX-License-Identifier: GPL-2.0-or-later
#include "desktop/windowactivation.h"

#include "activation/activationmodule.h"
#include "activation/launchertoken.h"
#include "desktop/display.h"
#include "start/token.h"
#include "start/x11.h"

#include <QAbstractNativeEventFilter>
#include <QApplication>
#include <QPointer>
#include <QScreen>
#include <QTimer>
#include <QWidget>
#include <QWindow>
#include <qpa/qplatformnativeinterface.h>

#include <xcb/xcb.h>

#include <utility>

namespace Desktop {

namespace {

QByteArray offeredToken;
uint32_t offeredUserTime = XCB_CURRENT_TIME;
// The serial of the user's last key or button press that reached one of the program's
// windows, under Wayland; 0 before the first.
uint32_t lastPressSerial = 0;

// The X server's time now, which the toolkit learns by a round trip of its own. Window
// managers weigh a request by its time; one of 0 is taken as a fault of the program.
uint32_t serverTime(QWindow *window)
{
    QPlatformNativeInterface *native = QGuiApplication::platformNativeInterface();
    QScreen *screen = window->screen() ? window->screen() : QGuiApplication::primaryScreen();
    void *time
        = native && screen ? native->nativeResourceForScreen("gettimestamp", screen) : nullptr;
    return uint32_t(reinterpret_cast<quintptr>(time));
}

void requestActivationFromWindowManager(QWindow *window, uint32_t userTime)
{
    const auto *x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    xcb_connection_t *connection = x11 ? x11->connection() : nullptr;
    if (!connection)
        return;
    const auto id = xcb_window_t(window->winId());
    const xcb_window_t root = X11::rootOf(connection, id);
    if (root == XCB_NONE)
        return;
    X11::sendToWindowManager(connection, root, id,
        X11::internAtom(connection, "_NET_ACTIVE_WINDOW"),
        {X11::pagerSource, userTime, XCB_NONE, 0, 0});
}

// Qt 6.4 has no public way to hand its Wayland windows a token: it reads one only from
// the environment, which cannot be written safely while other threads run. Its native
// interface gives the connection, the seat and the windows' surfaces, on which the
// activation module sends the requests itself, on a queue of its own.
struct Compositor
{
    const Activation::Module *module = nullptr;
    QPlatformNativeInterface *native = nullptr;
    wl_display *display = nullptr;

    explicit operator bool() const { return display != nullptr; }

    wl_surface *surfaceOf(QWindow *window) const
    {
        return window && window->handle()
            ? static_cast<wl_surface *>(native->nativeResourceForWindow("surface", window))
            : nullptr;
    }
};

Compositor compositor()
{
    Compositor found;
    if (!onWayland())
        return found;
    found.native = QGuiApplication::platformNativeInterface();
    found.module = found.native ? Activation::module() : nullptr;
    if (found.module)
        found.display
            = static_cast<wl_display *>(found.native->nativeResourceForIntegration("wl_display"));
    return found;
}

// The toolkit's own serial of the user's last input: a press, a release, or the pointer
// entering a window.
uint32_t toolkitSerial(const Compositor &with)
{
    return uint32_t(
        reinterpret_cast<quintptr>(with.native->nativeResourceForIntegration("serial")));
}

// A token for asker's surface and the user's input with serial (none for 0). Compositors
// that weigh the user's input grant the focus with it only while asker has the focus and
// serial is a press on it.
QByteArray requestToken(const Compositor &with, QWindow *asker, uint32_t serial)
{
    auto *seat = serial
        ? static_cast<wl_seat *>(with.native->nativeResourceForIntegration("wl_seat"))
        : nullptr;
    char token[ARCOLINO_TOKEN_LIMIT + 1];
    if (with.module->requestTokenOn(with.display, with.surfaceOf(asker), seat, serial,
            Activation::applicationId, compositorPatience, token, sizeof token)
        == 0)
        return {};
    return QByteArray(token);
}

// A token for asker's surface and the user's input that gave it the keyboard focus, which
// the compositor names; else for the input with serial.
QByteArray requestFocusToken(const Compositor &with, QWindow *asker, uint32_t serial)
{
    auto *seat = static_cast<wl_seat *>(with.native->nativeResourceForIntegration("wl_seat"));
    // A keyboard may be asked for only on a seat that has one.
    if (!seat || !with.native->nativeResourceForIntegration("wl_keyboard"))
        return requestToken(with, asker, serial);
    char token[ARCOLINO_TOKEN_LIMIT + 1];
    if (with.module->requestFocusTokenOn(with.display, with.surfaceOf(asker), seat, serial,
            Activation::applicationId, compositorPatience, token, sizeof token)
        == 0)
        return {};
    return QByteArray(token);
}

// A token of the program's own: for its focused window and the user's last press there,
// when one of its windows has the focus; else one that only asks.
QByteArray ownToken(const Compositor &with, QWindow *target)
{
    QWindow *focused = QGuiApplication::focusWindow();
    if (focused && with.surfaceOf(focused))
        return requestToken(with, focused, lastPressSerial);
    return requestToken(with, target, 0);
}

void activateWithToken(const Compositor &with, QWindow *window, const QByteArray &token)
{
    wl_surface *surface = with.surfaceOf(window);
    if (surface && !token.isEmpty())
        with.module->activateOn(with.display, surface, token.constData(), compositorPatience);
}

void requestActivationFromCompositor(QWindow *window, QByteArray token)
{
    const Compositor with = compositor();
    if (!with || !with.surfaceOf(window))
        return;
    if (token.isEmpty())
        token = ownToken(with, window);
    activateWithToken(with, window, token);
}

struct Request
{
    QByteArray token;
    uint32_t userTime = XCB_CURRENT_TIME;
};

void requestActivation(QWindow *window, Request &request)
{
    if (onX11()) {
        if (request.userTime == XCB_CURRENT_TIME)
            request.userTime = serverTime(window);
        requestActivationFromWindowManager(window, request.userTime);
    } else if (onWayland()) {
        requestActivationFromCompositor(window, request.token);
    } else {
        window->requestActivate();
    }
}

// A request can still come before the window is shown where it counts: an Xwayland
// window's first frame reaches the compositor some time after the toolkit drew it, later
// still on a busy system, and a request before that is let go. While the window is exposed
// and not yet active, the request is made again, at growing intervals, for about three
// seconds (on a system busy building a package, one and a half seconds of requests were
// once all let go); a launcher's token serves once, so the later requests ask for a token
// of their own.
constexpr int firstRetryMilliseconds = 100;
constexpr int retries = 5;

// Makes the request and, until the window has once become active (after that the user may
// well have gone to another window), makes it again while the window is still exposed.
class ActivationRequest : public QObject
{
public:
    ActivationRequest(QWindow *window, Request request)
        : QObject(window), m_window(window), m_request(std::move(request))
    {
        connect(window, &QWindow::activeChanged, this, [this] {
            if (m_window->isActive())
                deleteLater();
        });
        attempt();
    }

private:
    void attempt()
    {
        requestActivation(m_window, m_request);
        m_request.token.clear();
        if (m_retriesLeft == 0) {
            deleteLater();
            return;
        }
        const int wait = firstRetryMilliseconds << (retries - m_retriesLeft--);
        QTimer::singleShot(wait, this, [this] {
            if (m_window->isExposed() && !m_window->isActive())
                attempt();
            else
                deleteLater();
        });
    }

    QWindow *m_window;
    Request m_request;
    int m_retriesLeft = retries;
};

void requestUntilActive(QWindow *window, Request request)
{
    new ActivationRequest(window, std::move(request));
}

// A compositor activates only a window it shows, and it shows one from the first frame
// the window commits, which the toolkit draws while it handles the first expose (an
// Xwayland window's frame reaches the compositor later still). A window not yet exposed
// is activated just after that expose.
class ActivationOnExpose : public QObject
{
public:
    ActivationOnExpose(QWindow *window, Request request)
        : QObject(window), m_request(std::move(request))
    {
        window->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        auto *window = qobject_cast<QWindow *>(watched);
        if (event->type() == QEvent::Expose && window && window->isExposed()) {
            window->removeEventFilter(this);
            QMetaObject::invokeMethod(
                window,
                [window = QPointer<QWindow>(window), request = m_request] {
                    if (window && window->isExposed())
                        requestUntilActive(window, request);
                },
                Qt::QueuedConnection);
            deleteLater();
        }
        return false;
    }

private:
    Request m_request;
};

enum class Shown { Before, Just };

void bringForwardWhen(QWidget *window, Shown shown)
{
    if (!window)
        return;
    const bool x11 = onX11();
    const bool minimised = window->isMinimized();
    // On X11 the window manager's activation restores a minimised window in its place;
    // mapping it again from here would let the window manager place it anew. Leaving the
    // other states alone brings a maximised window back maximised.
    if (minimised && !x11)
        window->setWindowState(window->windowState() & ~Qt::WindowMinimized);
    window->raise();
    // The toolkit's own request would go out beside this program's, without the time of
    // the user's request (X11) or a token (Wayland).
    if (!x11 && !onWayland())
        window->activateWindow();
    QWindow *handle = window->windowHandle();
    if (!handle || !window->isVisible())
        return;
    Request request {std::exchange(offeredToken, {}), std::exchange(offeredUserTime, 0)};
    // A minimised X11 window is exposed again by the window manager's activation only. A
    // Wayland window that a compositor minimised or covered still has its surface, but the
    // toolkit takes it as not exposed once the compositor stops asking for frames.
    if (handle->isExposed() || (minimised && x11) || (shown == Shown::Before && onWayland()))
        requestUntilActive(handle, request);
    else
        new ActivationOnExpose(handle, std::move(request));
}

// The press whose serial a token names must be one the compositor sent to the window that
// asks: the toolkit's own serial moves on with every release and every pointer crossing.
class PressSerials : public QObject
{
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        const QEvent::Type type = event->type();
        if (event->spontaneous()
            && (type == QEvent::MouseButtonPress || type == QEvent::KeyPress
                || type == QEvent::TouchBegin)) {
            if (const Compositor with = compositor())
                lastPressSerial = toolkitSerial(with);
        }
        return false;
    }
};

QWidget *topLevelOf(QWindow *window)
{
    const auto widgets = QApplication::topLevelWidgets();
    for (QWidget *widget : widgets) {
        if (widget->windowHandle() == window)
            return widget;
    }
    return nullptr;
}

// The focus went to focused while modal is up; a window that modal blocks hands it on.
// The press that gave it the focus was not delivered (the window is blocked), and the
// toolkit's serial, read as the focus came (serial), has often moved on to the release
// since; the compositor names the input that gave the focus.
void handBackToModal(QWindow *focused, QWidget *modal, uint32_t serial)
{
    QWidget *widget = topLevelOf(focused);
    if (!widget || widget == modal || modal->isAncestorOf(widget))
        return;
    if (const Compositor with = compositor()) {
        if (QWindow *target = modal->windowHandle())
            activateWithToken(with, target, requestFocusToken(with, focused, serial));
        return;
    }
    bringForward(modal);
}

// The toolkit relays an X11 focus that reaches a blocked window to the modal window by a
// request of its own, which window managers that weigh the time of the user's input (KWin)
// refuse. The focus is seen arrive here, before the toolkit takes the event, and handed
// on as a pager asks.
class BlockedWindowFocus : public QAbstractNativeEventFilter
{
public:
    bool nativeEventFilter(const QByteArray &type, void *message, qintptr *) override
    {
        if (type != "xcb_generic_event_t" || !QApplication::activeModalWidget())
            return false;
        const auto *event = static_cast<const xcb_generic_event_t *>(message);
        if (X11::eventType(event) != XCB_FOCUS_IN)
            return false;
        const auto *focus = reinterpret_cast<const xcb_focus_in_event_t *>(event);
        if (focus->mode == XCB_NOTIFY_MODE_NORMAL && focus->detail != XCB_NOTIFY_DETAIL_POINTER)
            handBackLater(focus->event);
        return false;
    }

private:
    static void handBackLater(xcb_window_t id)
    {
        QMetaObject::invokeMethod(
            qApp,
            [id] {
                QWidget *modal = QApplication::activeModalWidget();
                const auto windows = QGuiApplication::topLevelWindows();
                for (QWindow *window : windows) {
                    if (modal && window->handle() && xcb_window_t(window->winId()) == id)
                        handBackToModal(window, modal, 0);
                }
            },
            Qt::QueuedConnection);
    }
};

// The name the window manager gives on its check window, empty where it names none.
QByteArray windowManagerName()
{
    const auto *x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    QPlatformNativeInterface *native = QGuiApplication::platformNativeInterface();
    QScreen *screen = QGuiApplication::primaryScreen();
    xcb_connection_t *connection = x11 ? x11->connection() : nullptr;
    const auto root = xcb_window_t(reinterpret_cast<quintptr>(
        native && screen ? native->nativeResourceForScreen("rootwindow", screen) : nullptr));
    if (!connection || root == XCB_NONE)
        return {};
    const char *const names[] = {"_NET_SUPPORTING_WM_CHECK", "_NET_WM_NAME", "UTF8_STRING"};
    xcb_atom_t atoms[3] = {};
    X11::internAtoms(connection, names, atoms, 3);
    const auto check = X11::take(connection,
        xcb_get_property(connection, 0, root, atoms[0], XCB_ATOM_WINDOW, 0, 1),
        xcb_get_property_reply);
    if (!check || xcb_get_property_value_length(check.get()) != 4)
        return {};
    const auto manager = *static_cast<const xcb_window_t *>(xcb_get_property_value(check.get()));
    const auto name
        = X11::take(connection, xcb_get_property(connection, 0, manager, atoms[1], atoms[2], 0, 64),
            xcb_get_property_reply);
    if (!name)
        return {};
    return QByteArray(static_cast<const char *>(xcb_get_property_value(name.get())),
        xcb_get_property_value_length(name.get()));
}

} // namespace

bool windowManagerAttachesModalWindows()
{
    // Asked once: a window manager replaced while the program runs is rare, and the
    // answer costs three round trips.
    static const bool attaches = [] {
        if (!onX11())
            return false;
        // mutter names itself so, or after its program ("GNOME Shell"); its offspring say
        // "Mutter (Muffin)" and the like.
        const QByteArray name = windowManagerName();
        return name == "GNOME Shell" || name.startsWith("Mutter");
    }();
    return attaches;
}

void markModalDialog(QWidget *box)
{
    const Compositor with = compositor();
    if (wl_surface *surface = with ? with.surfaceOf(box->windowHandle()) : nullptr)
        with.module->markModalOn(with.display, surface, compositorPatience);
}

void offerActivation(const QByteArray &waylandToken, uint32_t x11UserTime)
{
    offeredToken = waylandToken;
    offeredUserTime = x11UserTime;
}

QByteArray offeredActivationToken()
{
    return offeredToken;
}

void bringForward(QWidget *window)
{
    bringForwardWhen(window, Shown::Before);
}

void bringForwardOnceShown(QWidget *window)
{
    bringForwardWhen(window, Shown::Just);
}

void keepFocusWithModalWindows()
{
    if (onWayland())
        qApp->installEventFilter(new PressSerials(qApp));
    if (onX11()) {
        static BlockedWindowFocus blockedWindowFocus;
        qApp->installNativeEventFilter(&blockedWindowFocus);
    }
    QObject::connect(qGuiApp, &QGuiApplication::focusWindowChanged, qApp, [](QWindow *focused) {
        if (!focused || !QApplication::activeModalWidget())
            return;
        const Compositor with = compositor();
        const uint32_t serial = with ? toolkitSerial(with) : 0;
        QMetaObject::invokeMethod(
            qApp,
            [focused = QPointer<QWindow>(focused), serial] {
                QWidget *modal = QApplication::activeModalWidget();
                if (focused && modal && focused == QGuiApplication::focusWindow())
                    handBackToModal(focused, modal, serial);
            },
            Qt::QueuedConnection);
    });
}

FocusHandOff::FocusHandOff(QWidget *closing)
{
    const Compositor with = compositor();
    QWindow *window = closing ? closing->windowHandle() : nullptr;
    if (with && window && window == QGuiApplication::focusWindow())
        m_token = requestToken(with, window, lastPressSerial);
}

void FocusHandOff::giveTo(QWidget *next)
{
    if (!next || !next->isVisible())
        return;
    if (const Compositor with = compositor()) {
        activateWithToken(with, next->windowHandle(), m_token);
        return;
    }
    next->activateWindow();
}

} // namespace Desktop
