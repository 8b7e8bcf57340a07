// SPDX-License-Identifier: GPL-2.0-or-later
#include "desktop/frameextents.h"

#include "desktop/display.h"
#include "start/x11.h"

#include <QAbstractNativeEventFilter>
#include <QGuiApplication>
#include <QTimer>
#include <QWidget>

#include <xcb/xcb.h>

#include <algorithm>
#include <chrono>
#include <poll.h>
#include <utility>

namespace Desktop {

namespace {

using namespace std::chrono;

// The window manager's answer comes within a few milliseconds; past this it is taken
// as not coming at all.
constexpr milliseconds answerTimeout {200};

xcb_connection_t *toolkitConnection()
{
    const auto *x11 = onX11() && qGuiApp
        ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>()
        : nullptr;
    return x11 ? x11->connection() : nullptr;
}

// Whether event is the notice that the window manager has put the extents on window.
bool isExtentsNotice(const xcb_generic_event_t *event, xcb_window_t window, xcb_atom_t extents)
{
    if (X11::eventType(event) != XCB_PROPERTY_NOTIFY)
        return false;
    const auto *change = reinterpret_cast<const xcb_property_notify_event_t *>(event);
    return change->window == window && change->atom == extents
        && change->state == XCB_PROPERTY_NEW_VALUE;
}

// Waits on connection until the notice comes or the deadline passes.
bool awaitExtentsNotice(xcb_connection_t *connection, xcb_window_t window, xcb_atom_t extents,
    steady_clock::time_point deadline)
{
    for (;;) {
        while (const X11::Event event {xcb_poll_for_event(connection)}) {
            if (isExtentsNotice(event.get(), window, extents))
                return true;
        }
        const auto left = duration_cast<milliseconds>(deadline - steady_clock::now());
        if (xcb_connection_has_error(connection) || left.count() <= 0)
            return false;
        pollfd readable = {xcb_get_file_descriptor(connection), POLLIN, 0};
        poll(&readable, 1, int(left.count()) + 1);
    }
}

std::optional<QMargins> readExtents(
    xcb_connection_t *connection, xcb_window_t window, xcb_atom_t property)
{
    const auto reply = X11::take(connection,
        xcb_get_property(connection, 0, window, property, XCB_ATOM_CARDINAL, 0, 4),
        xcb_get_property_reply);
    if (!reply || reply->format != 32 || xcb_get_property_value_length(reply.get()) != 16)
        return std::nullopt;
    const auto *values = static_cast<const uint32_t *>(xcb_get_property_value(reply.get()));
    // The property holds left, right, top, bottom.
    return QMargins(static_cast<int>(values[0]), static_cast<int>(values[2]),
        static_cast<int>(values[1]), static_cast<int>(values[3]));
}

// Whether the window manager lists feature among those it supports (_NET_SUPPORTED on the
// root window). One that does not would never answer, and the question's wait would only
// hold up the window's showing.
bool windowManagerSupports(
    xcb_connection_t *connection, xcb_window_t root, xcb_atom_t supported, xcb_atom_t feature)
{
    // Window managers list a few hundred atoms at most.
    constexpr uint32_t atomLimit = 1024;
    const auto reply = X11::take(connection,
        xcb_get_property(connection, 0, root, supported, XCB_ATOM_ATOM, 0, atomLimit),
        xcb_get_property_reply);
    if (!reply || reply->format != 32)
        return false;
    const auto *atoms = static_cast<const xcb_atom_t *>(xcb_get_property_value(reply.get()));
    const int count = xcb_get_property_value_length(reply.get()) / int(sizeof(xcb_atom_t));
    return std::find(atoms, atoms + count, feature) != atoms + count;
}

// Watches the toolkit's X11 events for the window manager's first _NET_FRAME_EXTENTS on one
// window; goes with the window, or when the time is up.
class FramedWatch : public QObject, public QAbstractNativeEventFilter
{
public:
    FramedWatch(QWidget *window, xcb_atom_t extentsAtom, std::function<void(QMargins)> framed)
        : QObject(window)
        , m_window(static_cast<xcb_window_t>(window->winId()))
        , m_extentsAtom(extentsAtom)
        , m_framed(std::move(framed))
    {
        qApp->installNativeEventFilter(this);
        QTimer::singleShot(watchTimeout, this, [this] { deleteLater(); });
    }

    ~FramedWatch() override { qApp->removeNativeEventFilter(this); }

    bool nativeEventFilter(const QByteArray &type, void *message, qintptr *) override
    {
        if (type != "xcb_generic_event_t" || m_done)
            return false;
        const auto *event = static_cast<const xcb_generic_event_t *>(message);
        if (X11::eventType(event) != XCB_PROPERTY_NOTIFY)
            return false;
        const auto *change = reinterpret_cast<const xcb_property_notify_event_t *>(event);
        if (change->window != m_window || change->atom != m_extentsAtom
            || change->state != XCB_PROPERTY_NEW_VALUE)
            return false;
        m_done = true;
        // Read and acted on once the toolkit has taken this event and those before it.
        QMetaObject::invokeMethod(
            this,
            [this] {
                if (xcb_connection_t *connection = toolkitConnection()) {
                    if (const auto extents = readExtents(connection, m_window, m_extentsAtom))
                        m_framed(*extents);
                }
                deleteLater();
            },
            Qt::QueuedConnection);
        return false;
    }

private:
    // The window manager frames a window as it maps it, within milliseconds.
    static constexpr milliseconds watchTimeout {3000};

    xcb_window_t m_window;
    xcb_atom_t m_extentsAtom;
    std::function<void(QMargins)> m_framed;
    bool m_done = false;
};

} // namespace

struct FrameExtentsQuestion::Asked
{
    // The question's own connection, on which the notice of the answer arrives.
    xcb_connection_t *connection = nullptr;
    xcb_window_t window = XCB_NONE;
    xcb_atom_t extents = XCB_ATOM_NONE;

    ~Asked() { xcb_disconnect(connection); }
};

FrameExtentsQuestion::FrameExtentsQuestion(QWidget *window)
{
    xcb_connection_t *toolkit = toolkitConnection();
    if (!toolkit)
        return;
    const auto id = static_cast<xcb_window_t>(window->winId());
    const char *const names[]
        = {"_NET_REQUEST_FRAME_EXTENTS", "_NET_FRAME_EXTENTS", "_NET_SUPPORTED"};
    xcb_atom_t atoms[3] = {};
    X11::internAtoms(toolkit, names, atoms, 3);
    const xcb_window_t root = X11::rootOf(toolkit, id);
    if (atoms[0] == XCB_ATOM_NONE || atoms[1] == XCB_ATOM_NONE || root == XCB_NONE
        || !windowManagerSupports(toolkit, root, atoms[2], atoms[0]))
        return;
    // The toolkit's display: the same server, whose name the toolkit took from DISPLAY.
    xcb_connection_t *own = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(own)) {
        xcb_disconnect(own);
        return;
    }
    m_asked.reset(new Asked {own, id, atoms[1]});
    // Watched before the question goes out on the same connection, so that the server
    // sends the notice of any answer to it.
    const uint32_t events = XCB_EVENT_MASK_PROPERTY_CHANGE;
    xcb_change_window_attributes(own, id, XCB_CW_EVENT_MASK, &events);
    X11::sendToWindowManager(own, root, id, atoms[0], {});
}

FrameExtentsQuestion::~FrameExtentsQuestion() = default;

std::optional<QMargins> FrameExtentsQuestion::answer()
{
    if (!m_asked)
        return std::nullopt;
    const auto deadline = steady_clock::now() + answerTimeout;
    std::optional<QMargins> extents;
    if (awaitExtentsNotice(m_asked->connection, m_asked->window, m_asked->extents, deadline))
        extents = readExtents(m_asked->connection, m_asked->window, m_asked->extents);
    m_asked.reset();
    return extents;
}

std::optional<QMargins> frameExtentsBeforeShowing(QWidget *window)
{
    return FrameExtentsQuestion(window).answer();
}

void whenFramed(QWidget *window, std::function<void(QMargins)> framed)
{
    xcb_connection_t *connection = toolkitConnection();
    if (!connection)
        return;
    const xcb_atom_t extents = X11::internAtom(connection, "_NET_FRAME_EXTENTS");
    if (extents != XCB_ATOM_NONE)
        new FramedWatch(window, extents, std::move(framed));
}

} // namespace Desktop
