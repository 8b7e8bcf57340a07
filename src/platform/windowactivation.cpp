// SPDX-License-Identifier: GPL-2.0-or-later
#include "windowactivation.h"

#include "activationmodule.h"
#include "guard/x11.h"
#include "launchertoken.h"

#include <QGuiApplication>
#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <QWindow>
#include <qpa/qplatformnativeinterface.h>

#include <xcb/xcb.h>

#include <utility>

using namespace Qt::StringLiterals;

namespace Platform {

namespace {

// The compositor answers at once; this only keeps a stalled one from freezing the program.
constexpr int compositorPatience = 1000;

QByteArray offeredToken;
uint32_t offeredUserTime = XCB_CURRENT_TIME;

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
// interface gives the connection and the window's surface, on which the activation
// module sends the request itself, on a queue of its own.
void requestActivationFromCompositor(QWindow *window, QByteArray token)
{
    QPlatformNativeInterface *native = QGuiApplication::platformNativeInterface();
    const Activation::Module *module = native ? Activation::module() : nullptr;
    if (!module)
        return;
    auto *display = static_cast<wl_display *>(native->nativeResourceForIntegration("wl_display"));
    auto *surface = static_cast<wl_surface *>(native->nativeResourceForWindow("surface", window));
    if (!display || !surface)
        return;
    if (token.isEmpty()) {
        char own[ARCOLINO_ACTIVATION_TOKEN_LIMIT + 1];
        if (module->requestTokenOn(
                display, surface, Activation::applicationId, compositorPatience, own, sizeof own)
            == 0)
            return;
        token = own;
    }
    module->activateOn(display, surface, token.constData(), compositorPatience);
}

bool onWayland()
{
    return QGuiApplication::platformName().startsWith(u"wayland"_s);
}

struct Request
{
    QByteArray token;
    uint32_t userTime = XCB_CURRENT_TIME;
};

void requestActivation(QWindow *window, const Request &request)
{
    if (QGuiApplication::platformName() == u"xcb"_s)
        requestActivationFromWindowManager(window, request.userTime);
    else if (onWayland())
        requestActivationFromCompositor(window, request.token);
    else
        window->requestActivate();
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

} // namespace

void offerActivation(const QByteArray &waylandToken, uint32_t x11UserTime)
{
    offeredToken
        = arcolino_activation_token_usable(waylandToken.constData()) ? waylandToken : QByteArray();
    offeredUserTime = x11UserTime;
}

QByteArray offeredActivationToken()
{
    return offeredToken;
}

void bringToFront(QWidget *window)
{
    if (!window)
        return;
    const bool x11 = QGuiApplication::platformName() == u"xcb"_s;
    const bool minimised = window->isMinimized();
    // On X11 the window manager's activation restores a minimised window in its place;
    // mapping it again from here would let the window manager place it anew. Leaving the
    // other states alone brings a maximised window back maximised.
    if (minimised && !x11)
        window->setWindowState(window->windowState() & ~Qt::WindowMinimized);
    window->raise();
    window->activateWindow();
    QWindow *handle = window->windowHandle();
    if (!handle || !window->isVisible())
        return;
    Request request {std::exchange(offeredToken, {}), std::exchange(offeredUserTime, 0)};
    // A minimised X11 window is exposed again by the window manager's activation only.
    if (handle->isExposed() || (minimised && x11))
        requestUntilActive(handle, request);
    else
        new ActivationOnExpose(handle, std::move(request));
}

} // namespace Platform
