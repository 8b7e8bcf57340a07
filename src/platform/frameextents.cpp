// SPDX-License-Identifier: GPL-2.0-or-later
#include "frameextents.h"

#include "guard/x11.h"

#include <QGuiApplication>
#include <QWidget>

#include <xcb/xcb.h>

#include <chrono>
#include <thread>

namespace Platform {

namespace {

using namespace std::chrono;

// The window manager's answer comes within a few milliseconds; past this it is taken
// as not coming at all.
constexpr milliseconds answerTimeout {200};
// How often the property is read again while the answer is awaited. The toolkit's event
// thread takes every event from its connection, so the answer's PropertyNotify cannot be
// waited for there; a read is one short round trip to the X server.
constexpr milliseconds readInterval {1};

xcb_connection_t *toolkitConnection()
{
    const auto *x11
        = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    return x11 ? x11->connection() : nullptr;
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

} // namespace

FrameExtentsQuestion::FrameExtentsQuestion(QWidget *window)
{
    xcb_connection_t *connection = toolkitConnection();
    if (!connection)
        return;
    const auto id = static_cast<xcb_window_t>(window->winId());
    const char *const names[] = {"_NET_REQUEST_FRAME_EXTENTS", "_NET_FRAME_EXTENTS"};
    xcb_atom_t atoms[2] = {};
    X11::internAtoms(connection, names, atoms, 2);
    const xcb_window_t root = X11::rootOf(connection, id);
    if (atoms[0] == XCB_ATOM_NONE || atoms[1] == XCB_ATOM_NONE || root == XCB_NONE)
        return;
    X11::sendToWindowManager(connection, root, id, atoms[0], {});
    m_window = id;
    m_extentsAtom = atoms[1];
}

std::optional<QMargins> FrameExtentsQuestion::answer() const
{
    xcb_connection_t *connection = toolkitConnection();
    if (!connection || !m_window)
        return std::nullopt;
    // A window that has not been shown carries the property only once the window manager
    // has answered.
    const auto deadline = steady_clock::now() + answerTimeout;
    while (true) {
        if (auto extents = readExtents(connection, m_window, m_extentsAtom))
            return extents;
        if (steady_clock::now() >= deadline)
            return std::nullopt;
        std::this_thread::sleep_for(readInterval);
    }
}

std::optional<QMargins> frameExtentsBeforeShowing(QWidget *window)
{
    return FrameExtentsQuestion(window).answer();
}

} // namespace Platform
